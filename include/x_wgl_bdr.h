/* Widget borders: the frame a widget paints in the band between its own
 * rectangle and its content rectangle. Each border type registers four
 * functions in the border registry under its type; widget types create one
 * instance per widget, forward the application's border commands to it and
 * paint it before their content. */
#ifndef X_WGL_BDR_H
#define X_WGL_BDR_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_img.h"
#include "x_wgl_tool.h"
#include "x_wgl_util.h"

TVMW_EXTERN_C_BEGIN

/* Border types. */
#define WGL_BORDER_NULL              ((uint32_t)1)
#define WGL_BORDER_TRANSP            ((uint32_t)2)
#define WGL_BORDER_UNIFORM           ((uint32_t)3)
#define WGL_BORDER_RAISED            ((uint32_t)4)
#define WGL_BORDER_DEPRESSED         ((uint32_t)5)
#define WGL_BORDER_DROP_SHADOW_LEFT  ((uint32_t)6)
#define WGL_BORDER_DROP_SHADOW_RIGHT ((uint32_t)7)
#define WGL_BORDER_TIMG              ((uint32_t)8)

/* Style bit of the creation record: the border fills the background. */
#define WGL_BDR_STL_FILL_BK ((uint32_t)0x8)

/* What a widget type hands to a border's create slot. */
typedef struct _WGL_BDR_CREATE_INFO_T {
    uint32_t ui4_width;
    uint32_t ui4_height;
    uint32_t ui4_style;
    const WGL_CANVAS_STATUS_T *pt_cvsst;
} WGL_BDR_CREATE_INFO_T;

/* Colour descriptions: kind 0 basic {enabled, disabled}, 1 standard
 * {enabled, disabled, focused}, 2 extended (all six of a colour set). */
#define WGL_COLOR_SET_BASIC    ((uint32_t)0)
#define WGL_COLOR_SET_STANDARD ((uint32_t)1)
#define WGL_COLOR_SET_EXTEND   ((uint32_t)2)

typedef struct _WGL_COLOR_INFO_T {
    uint32_t ui4_kind;
    GL_COLOR_T at_color[6];
} WGL_COLOR_INFO_T;

/* Alignment byte: high nibble horizontal, low nibble vertical. */
#define WGL_AS_LEFT_TOP      ((uint8_t)0x11)
#define WGL_AS_LEFT_CENTER   ((uint8_t)0x12)
#define WGL_AS_LEFT_BOTTOM   ((uint8_t)0x14)
#define WGL_AS_CENTER_TOP    ((uint8_t)0x21)
#define WGL_AS_CENTER_CENTER ((uint8_t)0x22)
#define WGL_AS_CENTER_BOTTOM ((uint8_t)0x24)
#define WGL_AS_RIGHT_TOP     ((uint8_t)0x41)
#define WGL_AS_RIGHT_CENTER  ((uint8_t)0x42)
#define WGL_AS_RIGHT_BOTTOM  ((uint8_t)0x44)

/* Text direction byte. */
#define WGL_TEXT_DIR_LEFT_TO_RIGHT ((uint8_t)1)
#define WGL_TEXT_DIR_RIGHT_TO_LEFT ((uint8_t)2)

/* Title of the uniform and template-image borders: flags (bit 0: no box
 * behind the text), font, rectangle in widget coordinates, alignment. */
#define WGL_BDR_TITLE_FLAG_NO_BK ((uint16_t)0x1)
typedef struct _WGL_BDR_TITLE_INFO_T {
    uint16_t ui2_style;
    WGL_FONT_INFO_T t_font;
    GL_RECT_T t_rc_ref;
    uint8_t ui1_align;
} WGL_BDR_TITLE_INFO_T;

/* Icon placement of the template-image border. */
typedef struct _WGL_BDR_ICON_INFO_T {
    GL_RECT_T t_rc_icon;
    uint8_t ui1_align;
} WGL_BDR_ICON_INFO_T;

/* Colour roles. */
#define WGL_CLR_BK                ((uint8_t)0x01)
#define WGL_CLR_BDR_BK            ((uint8_t)0x81)
#define WGL_CLR_BDR_FG            ((uint8_t)0x82)
#define WGL_CLR_BDR_MARGIN        ((uint8_t)0x8A)
#define WGL_CLR_BDR_TITLE_FG      ((uint8_t)0x8B)
#define WGL_CLR_BDR_TITLE_BK      ((uint8_t)0x8C)
#define WGL_CLR_BDR_TIMG_TITLE_FG ((uint8_t)0x95)
#define WGL_CLR_BDR_TIMG_TITLE_BK ((uint8_t)0x96)

/* Border commands: 0x20000000 | owner << 10 | n; owner 0 is common. */
#define WGL_CMD_BDR_OWNER(code) (((uint32_t)(code) >> 10) & 0x1FFu)

#define WGL_CMD_GL_SET_INSET                ((uint32_t)0x20000000)
#define WGL_CMD_GL_GET_INSET                ((uint32_t)0x20000001)
#define WGL_CMD_GL_GET_MIN_INSET            ((uint32_t)0x20000002)
#define WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR ((uint32_t)0x20000003)
#define WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR ((uint32_t)0x20000004)
#define WGL_CMD_GL_SET_BDR_COLOR            ((uint32_t)0x20000005)
#define WGL_CMD_GL_GET_BDR_COLOR            ((uint32_t)0x20000006)
#define WGL_CMD_GL_SET_BDR_TEXT_DIRECTION   ((uint32_t)0x20000007)
#define WGL_CMD_GL_GET_BDR_TEXT_DIRECTION   ((uint32_t)0x20000008)
#define WGL_CMD_GL_SET_SIZE                 ((uint32_t)0x20000064)

#define WGL_CMD_BDR_UNFM_SET_LINE_WIDTH ((uint32_t)0x20000C00)
#define WGL_CMD_BDR_UNFM_GET_LINE_WIDTH ((uint32_t)0x20000C01)
#define WGL_CMD_BDR_UNFM_SET_MARGIN     ((uint32_t)0x20000C02)
#define WGL_CMD_BDR_UNFM_GET_MARGIN     ((uint32_t)0x20000C03)
#define WGL_CMD_BDR_UNFM_SET_TITLE_INFO ((uint32_t)0x20000C04)
#define WGL_CMD_BDR_UNFM_GET_TITLE_INFO ((uint32_t)0x20000C05)
#define WGL_CMD_BDR_UNFM_SET_TITLE_TEXT ((uint32_t)0x20000C06)
#define WGL_CMD_BDR_UNFM_GET_TITLE_TEXT ((uint32_t)0x20000C07)

#define WGL_CMD_BDR_RAISED_GET_MIN_INSET    ((uint32_t)0x20001000)
#define WGL_CMD_BDR_RAISED_SET_WIDTH        ((uint32_t)0x20001001)
#define WGL_CMD_BDR_RAISED_GET_WIDTH        ((uint32_t)0x20001002)
#define WGL_CMD_BDR_DEPRESSED_GET_MIN_INSET ((uint32_t)0x20001400)
#define WGL_CMD_BDR_DEPRESSED_SET_WIDTH     ((uint32_t)0x20001401)
#define WGL_CMD_BDR_DEPRESSED_GET_WIDTH     ((uint32_t)0x20001402)

#define WGL_CMD_BDR_DPS_LEFT_GET_MIN_INSET  ((uint32_t)0x20001800)
#define WGL_CMD_BDR_DPS_LEFT_SET_WIDTH      ((uint32_t)0x20001801)
#define WGL_CMD_BDR_DPS_LEFT_GET_WIDTH      ((uint32_t)0x20001802)
#define WGL_CMD_BDR_DPS_LEFT_SET_ALPHA      ((uint32_t)0x20001803)
#define WGL_CMD_BDR_DPS_LEFT_GET_ALPHA      ((uint32_t)0x20001804)
#define WGL_CMD_BDR_DPS_RIGHT_GET_MIN_INSET ((uint32_t)0x20001C00)
#define WGL_CMD_BDR_DPS_RIGHT_SET_WIDTH     ((uint32_t)0x20001C01)
#define WGL_CMD_BDR_DPS_RIGHT_GET_WIDTH     ((uint32_t)0x20001C02)
#define WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA     ((uint32_t)0x20001C03)
#define WGL_CMD_BDR_DPS_RIGHT_GET_ALPHA     ((uint32_t)0x20001C04)

#define WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE ((uint32_t)0x20002000)
#define WGL_CMD_BDR_TIMG_GET_BK_IMG_MODE ((uint32_t)0x20002001)
#define WGL_CMD_BDR_TIMG_SET_BK_IMG      ((uint32_t)0x20002002)
#define WGL_CMD_BDR_TIMG_GET_BK_IMG      ((uint32_t)0x20002003)
#define WGL_CMD_BDR_TIMG_SET_TITLE_INFO  ((uint32_t)0x20002004)
#define WGL_CMD_BDR_TIMG_GET_TITLE_INFO  ((uint32_t)0x20002005)
#define WGL_CMD_BDR_TIMG_SET_TITLE_TEXT  ((uint32_t)0x20002006)
#define WGL_CMD_BDR_TIMG_GET_TITLE_TEXT  ((uint32_t)0x20002007)
#define WGL_CMD_BDR_TIMG_SET_ICON_INFO   ((uint32_t)0x20002008)
#define WGL_CMD_BDR_TIMG_GET_ICON_INFO   ((uint32_t)0x20002009)
#define WGL_CMD_BDR_TIMG_SET_ICON        ((uint32_t)0x2000200A)
#define WGL_CMD_BDR_TIMG_GET_ICON        ((uint32_t)0x2000200B)
#define WGL_CMD_BDR_TIMG_SET_FOCUS_FONT  ((uint32_t)0x2000200C)

/* Background modes of the template-image border (0x20002000). */
#define WGL_BDR_TIMG_BK_MODE_COLOR ((uint32_t)0x1)
#define WGL_BDR_TIMG_BK_MODE_NONE  ((uint32_t)0x2)

/* Registration, once at start-up; each answers wgl_register_border_intf. */
TVMW_API int32_t x_wgl_bdr_null_init(void);
TVMW_API int32_t x_wgl_bdr_transp_init(void);
TVMW_API int32_t x_wgl_bdr_uniform_init(void);
TVMW_API int32_t x_wgl_bdr_raised_init(void);
TVMW_API int32_t x_wgl_bdr_depressed_init(void);
TVMW_API int32_t x_wgl_bdr_drop_shadow_left_init(void);
TVMW_API int32_t x_wgl_bdr_drop_shadow_right_init(void);
TVMW_API int32_t x_wgl_bdr_timg_init(void);

/* The slots of each type: create (out instance, WGL_BDR_CREATE_INFO_T *),
 * destroy, command procedure (code, p1, p2) and paint (context, update
 * rectangles, paint state). */
#define WGL_BDR_DECLARE_SLOTS(name)                                                                                \
    TVMW_API int32_t wgl_bdr_##name##_inst_create(void **ppv_inst, void *pv_create);                               \
    TVMW_API int32_t wgl_bdr_##name##_inst_destroy(void *pv_inst);                                                 \
    TVMW_API int32_t wgl_bdr_##name##_cmd_proc(void *pv_inst, uint32_t ui4_cmd, void *pv_param1, void *pv_param2); \
    TVMW_API int32_t wgl_bdr_##name##_paint(void *pv_inst, HANDLE_T h_gc, uint32_t ui4_rects,                      \
                                            const GL_RECT_T *pt_rects, uint16_t ui2_state)

WGL_BDR_DECLARE_SLOTS(transp);
WGL_BDR_DECLARE_SLOTS(uniform);
WGL_BDR_DECLARE_SLOTS(raised);
WGL_BDR_DECLARE_SLOTS(depressed);
WGL_BDR_DECLARE_SLOTS(drop_shadow_left);
WGL_BDR_DECLARE_SLOTS(drop_shadow_right);
WGL_BDR_DECLARE_SLOTS(timg);

TVMW_EXTERN_C_END

#endif /* X_WGL_BDR_H */
