/* The reference host's widget type and label content (see gallery_widget.h). */
#include "demo/gallery_widget.h"

#include <stdlib.h>
#include <string.h>

#include "demo/demo_color.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"
#include "x_wgl.h"
#include "x_wgl_anim.h"
#include "x_wgl_bdr.h"
#include "x_wgl_util.h"

/* Implements one widget type that wraps a border instance and a content instance, plus the label
   content it can hold. Creation unpacks the create parameter, makes the border first, derives the
   content rectangle from its insets and then makes the content, because the content is created
   with that rectangle. Messages arrive at one procedure that holds the instance while it paints,
   resizes or forwards a command, and a size or inset change runs the same placement again. Gaining
   the focus stores the cell's number in a file-wide variable read by demo_cell_focused.
   demo_cell_register must run first. */
typedef struct {
    /* Lives in the cell because its address goes to both the border and the content at creation;
       cell_destroy frees the cell last, so the address outlasts them. */
    WGL_CANVAS_STATUS_T t_cvs;
    uint32_t ui4_style; /* the border's style word, also the content's */
    uint32_t ui4_width, ui4_height;
    uint32_t ui4_num;
    uint8_t ui1_kind; /* the paint-kind answer */
    WGL_BORDER_INTF_T t_bdr;
    void *pv_bdr;
    WGL_CONTENT_INTF_T t_cnt;
    void *pv_cnt;
    GL_RECT_T t_cnt_rect;
} DEMO_CELL_T;

typedef struct {
    GL_RECT_T t_rect;
    DEMO_LABEL_STYLE_T t_style;
    UTF16_T w2s_text[32];
    uint16_t ui2_len;
} DEMO_LABEL_T;

/* Shared by the cells: it holds the number of the one focused last and isn't cleared when the
   focus leaves, so 0 means either cell 0 or no focus yet. */
static uint32_t g_ui4_focused = 0;

static void *cell_word(uint32_t v) { return (void *)(uintptr_t)v; }

/* The content rectangle from the border's insets; the whole widget without
 * a border. */
static void place(DEMO_CELL_T *c) {
    WGL_INSET_T in = {0, 0, 0, 0};
    if (c->pv_bdr != NULL && c->t_bdr.pf_cmd_proc(c->pv_bdr, WGL_CMD_GL_GET_INSET, &in, NULL) != WGLR_OK)
        memset(&in, 0, sizeof in);
    c->t_cnt_rect.i4_left = in.i4_left;
    c->t_cnt_rect.i4_top = in.i4_top;
    c->t_cnt_rect.i4_right = (int32_t)c->ui4_width - in.i4_right;
    c->t_cnt_rect.i4_bottom = (int32_t)c->ui4_height - in.i4_bottom;
    if (c->pv_cnt != NULL)
        (void)c->t_cnt.pf_cmd_proc(c->pv_cnt, WGL_CMD_ANIM_CNT_SET_RECT, &c->t_cnt_rect, NULL); /* both take it */
}

/* Also cleans up a half-built cell from cell_create: calloc leaves the instance pointers NULL
   until a create fills them in, and only those set are destroyed. */
static int32_t cell_destroy(void *pv) {
    DEMO_CELL_T *c = (DEMO_CELL_T *)pv;
    if (c == NULL) return 0;
    if (c->pv_cnt != NULL) (void)c->t_cnt.pf_inst_destroy(c->pv_cnt); /* destruction has no failure to act on */
    if (c->pv_bdr != NULL) (void)c->t_bdr.pf_inst_destroy(c->pv_bdr); /* as above */
    free(c);
    return 0;
}

static int32_t cell_create(void **ppv, const WGL_CREATE_INFO_T *pt_info) {
    DEMO_CELL_T *c;
    int32_t r = WGLR_OK;
    *ppv = NULL;
    if (pt_info->pt_rect == NULL) return WGLR_INV_ARG;
    c = (DEMO_CELL_T *)calloc(1, sizeof *c);
    if (c == NULL) return WGLR_OUT_OF_MEMORY;
    c->t_cvs.e_clr_mode = pt_info->e_canvas_clr_mode;
    c->t_cvs.t_clr_transp = pt_info->t_canvas_color;
    c->t_cvs.h_palette = pt_info->h_canvas_palette;
    /* The parameter packs three things: 0x30101 gives style 0x01 from the low byte, the opaque
       flag 0x100, and number 3 from bit 16 up. With both paint flags set, opaque wins. */
    c->ui4_style = (uint32_t)(pt_info->z_create_param & 0xFFu);
    c->ui1_kind = (pt_info->z_create_param & DEMO_CELL_OPAQUE) != 0    ? WGL_PAINT_KIND_OPAQUE_BK
                  : (pt_info->z_create_param & DEMO_CELL_BLENDED) != 0 ? WGL_PAINT_KIND_PARTLY_TRANSP
                                                                       : WGL_PAINT_KIND_OPAQUE_PART;
    c->ui4_num = (uint32_t)(pt_info->z_create_param >> 16);
    c->ui4_width = (uint32_t)(pt_info->pt_rect->i4_right - pt_info->pt_rect->i4_left);
    c->ui4_height = (uint32_t)(pt_info->pt_rect->i4_bottom - pt_info->pt_rect->i4_top);
    /* A type without slots (the null border) gives no instance. */
    if (wgl_query_border_intf(pt_info->ui4_border_type, &c->t_bdr) == WGLR_OK && c->t_bdr.pf_inst_create != NULL) {
        WGL_BDR_CREATE_INFO_T b;
        b.ui4_width = c->ui4_width;
        b.ui4_height = c->ui4_height;
        b.ui4_style = c->ui4_style;
        b.pt_cvsst = &c->t_cvs;
        r = c->t_bdr.pf_inst_create(&c->pv_bdr, &b);
    }
    /* Runs with or without a border. pv_cnt is still NULL here, so this only computes the
       rectangle that the content is created with below. */
    place(c);
    if (r == WGLR_OK && wgl_query_content_intf(pt_info->ui4_content_type, &c->t_cnt) == WGLR_OK &&
        c->t_cnt.pf_inst_create != NULL) {
        WGL_ANIM_CNT_CREATE_INFO_T k;
        k.t_rect_cnt = c->t_cnt_rect;
        k.pt_cvsst = &c->t_cvs;
        k.pui4_style = &c->ui4_style;
        r = c->t_cnt.pf_inst_create(&c->pv_cnt, &k);
    }
    /* A border or content type that isn't registered is no error and the cell goes without it;
       only a create that fails undoes the cell, and *ppv stays NULL then. */
    if (r != WGLR_OK) {
        (void)cell_destroy(c); /* always 0 */
        return r;
    }
    *ppv = c;
    return WGLR_OK;
}

/* Paint, size and commands, under the instance hold. */
static int32_t cell_msg(DEMO_CELL_T *c, HANDLE_T h_widget, uint32_t ui4_msg, void *pv1, void *pv2) {
    const uint32_t w1 = (uint32_t)(uintptr_t)pv1;
    if (ui4_msg == WGL_MSG_PAINT) {
        GL_RECT_T upd;
        uint32_t n = 0;
        int32_t r = WGLR_OK;
        if (x_wgl_get_update_region(h_widget, &n, &upd) != WGLR_OK) n = 0; /* 0: the whole widget */
        if (c->pv_bdr != NULL) r = c->t_bdr.pf_paint(c->pv_bdr, (HANDLE_T)w1, n, &upd, (uint16_t)(uintptr_t)pv2);
        if (r == WGLR_OK && c->pv_cnt != NULL)
            r = c->t_cnt.pf_paint(c->pv_cnt, (HANDLE_T)w1, n, &upd, (uint16_t)(uintptr_t)pv2);
        return r;
    }
    if (ui4_msg == WGL_MSG_SIZE) {
        /* Both sizes share one word, width in the upper half: 0x050002D0 is 1280 x 720. The border
           has to learn the new size before place asks it for its insets. */
        c->ui4_width = w1 >> 16;
        c->ui4_height = w1 & 0xFFFFu;
        if (c->pv_bdr != NULL)
            (void)c->t_bdr.pf_cmd_proc(c->pv_bdr, WGL_CMD_GL_SET_SIZE, cell_word(c->ui4_width),
                                       cell_word(c->ui4_height)); /* every border takes a size */
        place(c);
        return WGLR_OK;
    }
    if (ui4_msg == WGL_MSG_COMMAND && pv2 != NULL) {
        const WGL_CMD_PARAM_T *p = (const WGL_CMD_PARAM_T *)pv2;
        int32_t r;
        if (w1 >> 28 == WGL_CMD_CAT_BORDER && c->pv_bdr != NULL) {
            r = c->t_bdr.pf_cmd_proc(c->pv_bdr, w1, p->pv_param1, p->pv_param2);
            /* New insets move the content rectangle, so a successful change is followed by a new
               placement; a refused one leaves the content where it was. */
            if (r == WGLR_OK && w1 == WGL_CMD_GL_SET_INSET) place(c);
            return r;
        }
        /* Bits 10 to 27 of a command are compared with the common owner; DEMO_CMD_LABEL_SET_TEXT
           (0x4007C000) gets through on its top four bits, 4, alone. Without a content the command
           is refused as unknown. */
        if ((w1 >> 28 == WGL_CMD_CAT_CONTENT || (w1 >> 10 & 0x3FFFFu) == WGL_CMD_COMMON_OWNER) && c->pv_cnt != NULL)
            return c->t_cnt.pf_cmd_proc(c->pv_cnt, w1, p->pv_param1, p->pv_param2);
        return WGLR_INV_CMD;
    }
    return WGLR_OK;
}

static int32_t cell_proc(HANDLE_T h_widget, uint32_t ui4_msg, void *pv1, void *pv2) {
    void *pv = NULL;
    int32_t r;
    if (ui4_msg != WGL_MSG_PAINT && ui4_msg != WGL_MSG_SIZE && ui4_msg != WGL_MSG_COMMAND &&
        ui4_msg != WGL_MSG_GET_FOCUS && ui4_msg != WGL_CMD_COMMON_GET_PAINT_KIND)
        return WGLR_OK;
    /* A successful lookup takes a hold on the instance. Each branch below sets r and falls through
       to the single release, so an early return added among them would leak the hold. */
    if (wgl_get_instance(h_widget, &pv) != WGLR_OK || pv == NULL) return WGLR_INV_HANDLE;
    if (ui4_msg == WGL_CMD_COMMON_GET_PAINT_KIND) {
        if (pv2 != NULL) *(uint8_t *)pv2 = ((DEMO_CELL_T *)pv)->ui1_kind;
        r = WGLR_OK;
    } else if (ui4_msg == WGL_MSG_GET_FOCUS) {
        g_ui4_focused = ((DEMO_CELL_T *)pv)->ui4_num;
        r = WGLR_OK;
    } else {
        r = cell_msg((DEMO_CELL_T *)pv, h_widget, ui4_msg, pv1, pv2);
    }
    (void)wgl_release_instance(h_widget, pv); /* our own hold */
    return r;
}

static int32_t label_create(void **ppv, void *pv_create) {
    const WGL_ANIM_CNT_CREATE_INFO_T *k = (const WGL_ANIM_CNT_CREATE_INFO_T *)pv_create;
    DEMO_LABEL_T *l;
    if (ppv == NULL || k == NULL) return WGLR_INV_ARG;
    l = (DEMO_LABEL_T *)calloc(1, sizeof *l);
    if (l == NULL) return WGLR_OUT_OF_MEMORY;
    l->t_rect = k->t_rect_cnt;
    *ppv = l;
    return WGLR_OK;
}

static int32_t label_destroy(void *pv) {
    free(pv);
    return WGLR_OK;
}

static int32_t label_cmd(void *pv, uint32_t ui4_cmd, void *pv1, void *pv2) {
    DEMO_LABEL_T *l = (DEMO_LABEL_T *)pv;
    (void)pv2;
    if (l == NULL) return WGLR_INV_ARG;
    switch (ui4_cmd) {
    case WGL_CMD_ANIM_CNT_SET_RECT:
        if (pv1 == NULL) return WGLR_INV_ARG;
        l->t_rect = *(const GL_RECT_T *)pv1;
        return WGLR_OK;
    case DEMO_CMD_LABEL_SET_STYLE:
        if (pv1 == NULL) return WGLR_INV_ARG;
        l->t_style = *(const DEMO_LABEL_STYLE_T *)pv1;
        return WGLR_OK;
    case DEMO_CMD_LABEL_SET_TEXT: {
        const char *ps = (const char *)pv1;
        uint16_t n = 0;
        if (ps == NULL) return WGLR_INV_ARG;
        /* Stops at 31 units even if the string goes on, so a 40-character text keeps its first 31.
           Each byte is widened to one unit, which suits ASCII. */
        while (ps[n] != '\0' && n < 31) {
            l->w2s_text[n] = (UTF16_T)(uint8_t)ps[n];
            ++n;
        }
        l->ui2_len = n;
        return WGLR_OK;
    }
    default: return WGLR_INV_CMD;
    }
}

static int32_t label_paint(void *pv, HANDLE_T h_gc, uint32_t ui4_rects, const GL_RECT_T *pt_rects, uint16_t ui2_state) {
    const DEMO_LABEL_T *l = (const DEMO_LABEL_T *)pv;
    GL_COLOR_T fg, bg = argb32(0);
    int32_t x, y;
    (void)ui4_rects; /* the context's clip holds the paint to its update area */
    (void)pt_rects;
    if (l == NULL || h_gc == NULL_HANDLE) return WGLR_INV_ARG;
    /* The top byte is alpha: 0x00FFFFFF draws no fill, 0xFF000000 a black one. */
    if ((l->t_style.ui4_fill >> 24) != 0) {
        const GL_COLOR_T fill = argb32(l->t_style.ui4_fill);
        if (x_gl_set_color(h_gc, &fill) != GLR_OK || x_gl_fill_rect(h_gc, &l->t_rect) != GLR_OK) return WGLR_INTERNAL;
    }
    /* A label with no text or no font yet is complete after its fill; calloc gives this state
       until the label commands arrive. */
    if (l->ui2_len == 0 || l->t_style.h_font == NULL_HANDLE) return WGLR_OK;
    fg = argb32((ui2_state & WGL_STATE_FOCUSED) != 0 ? l->t_style.ui4_text_focused : l->t_style.ui4_text);
    x = l->t_rect.i4_left + l->t_style.i4_x;
    y = l->t_rect.i4_bottom - l->t_style.i4_y_up;
    return x_gl_draw_ustring_ex(h_gc, x, y, y, l->w2s_text, l->ui2_len, NULL, 0, l->t_style.h_font, &fg, &bg, NULL, 0,
                                0, 0, 0, 0) == GLR_OK
               ? WGLR_OK
               : WGLR_INTERNAL;
}

/* Each type is looked up before it's registered, so a repeated call, or one after a partial
   failure, registers only what is still absent. The tables are static and so stay valid after the
   return. */
int32_t demo_cell_register(void) {
    static const WGL_WIDGET_INTF_T k_cell = {cell_create, cell_destroy, cell_proc, WGL_INTF_FLAG_FOCUSABLE};
    static const WGL_CONTENT_INTF_T k_label = {label_create, label_destroy, label_cmd, label_paint};
    static const WGL_CONTENT_INTF_T k_anim = {wgl_anim_cnt_inst_create, wgl_anim_cnt_inst_destroy,
                                              wgl_anim_cnt_command_proc, wgl_anim_cnt_paint};
    const WGL_WIDGET_INTF_T *pt = NULL;
    WGL_CONTENT_INTF_T t;
    if (wgl_query_comp_intf(DEMO_CELL_TYPE, &pt) != WGLR_OK &&
        wgl_register_comp_intf(DEMO_CELL_TYPE, &k_cell) != WGLR_OK)
        return -1;
    if (wgl_query_content_intf(DEMO_CONTENT_LABEL, &t) != WGLR_OK &&
        wgl_register_content_intf(DEMO_CONTENT_LABEL, &k_label) != WGLR_OK)
        return -1;
    if (wgl_query_content_intf(DEMO_CONTENT_ANIM, &t) != WGLR_OK &&
        wgl_register_content_intf(DEMO_CONTENT_ANIM, &k_anim) != WGLR_OK)
        return -1;
    return 0;
}

uint32_t demo_cell_focused(void) { return g_ui4_focused; }
