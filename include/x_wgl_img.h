/* Widget framework: image templates. A template (handle type 1024) is an
 * image that widgets, contents and borders paint into a rectangle of any
 * size by repeating its middle parts: type 1 three columns stretched
 * horizontally, type 2 three rows stretched vertically, type 3 a grid of
 * three by three, type 4 drawn once.
 *
 * Templates are made from source records compiled into the host (raw rows,
 * zip-compressed rows, compressed patterns, or JPG/PNG/BMP files that the
 * host decodes through a decoder table it registers). Templates made from
 * the same raw or zip record share one surface, keyed by the record's
 * address: a record must stay unchanged at its address while templates made
 * from it exist. */
#ifndef X_WGL_IMG_H
#define X_WGL_IMG_H

#include "u_common.h"
#include "x_gl.h"
#include "x_wgl.h"

TVMW_EXTERN_C_BEGIN

/* Template types. */
#define WGL_IMG_TPL_TYPE_H_THREE ((uint32_t)1)
#define WGL_IMG_TPL_TYPE_V_THREE ((uint32_t)2)
#define WGL_IMG_TPL_TYPE_NINE    ((uint32_t)3)
#define WGL_IMG_TPL_TYPE_SINGLE  ((uint32_t)4)

/* Flags of a source record. The low five bits give the pixel format: 1
 * ARGB1555, 3 ARGB4444, 4 ARGB CLUT8, 5 YUV CLUT8, 6 ARGB8888. Bits 8-15
 * give the template type (0: the caller's). */
#define WGL_IMG_SRC_FMT_MASK   ((uint32_t)0x1F)
#define WGL_IMG_SRC_ZIP        ((uint32_t)0x20)
#define WGL_IMG_SRC_PATTERN    ((uint32_t)0x40)
#define WGL_IMG_SRC_PAD32      ((uint32_t)0x80)
#define WGL_IMG_SRC_TYPE_SHIFT 8
#define WGL_IMG_SRC_JPG        ((uint32_t)0x10000000)
#define WGL_IMG_SRC_PNG        ((uint32_t)0x20000000)
#define WGL_IMG_SRC_BMP        ((uint32_t)0x40000000)
#define WGL_IMG_SRC_RAW        ((uint32_t)0x80000000)
#define WGL_IMG_SRC_HOST_MASK  ((uint32_t)0x70000000)

/* Option bits of a template. */
#define WGL_IMG_TPL_OPT_PROTECTED ((uint16_t)0x1)
#define WGL_IMG_TPL_OPT_INVERT    ((uint16_t)0x2)

/* An image source record (28 bytes on the set). Zip data: a 32-bit
 * little-endian unpacked row length, a 32-bit packed length, then the raw
 * deflate stream of all rows. */
typedef struct _WGL_IMG_TPL_SRC_T {
    uint16_t ui2_width;
    uint16_t ui2_height;
    uint8_t ui1_bits_per_pixel; /* 8, 16 or 32 */
    uint8_t aui1_pad1[3];
    uint32_t ui4_flags;
    uint16_t ui2_reserved; /* 0 for 16 and 32 bits per pixel */
    uint16_t ui2_pad2;
    uint32_t ui4_reserved; /* 0 for 16 and 32 bits per pixel */
    uint32_t ui4_data_len;
    const uint8_t *pui1_data;
} WGL_IMG_TPL_SRC_T;

/* The host's image decoder. The completion callback that the library hands
 * to the open function: (decoder image, the batch tag given to open, event);
 * event 1 marks the image done in a running batch of surfaces. */
#define WGL_IMG_DECODE_EVENT_DONE ((uint32_t)1)
typedef void (*WGL_IMG_DECODE_NFY_FCT_T)(HANDLE_T h_img, void *pv_batch_tag, uint32_t ui4_event);
/* (image, 1, 0, 0, 0, 0, image width, image height, 0, 0, destination width,
 * destination height, surface): draws the decoded image into the surface. */
typedef int32_t (*WGL_IMG_DECODE_DRAW_FCT_T)(HANDLE_T h_img, uint32_t ui4_one, uint32_t ui4_a, uint32_t ui4_b,
                                             uint32_t ui4_c, uint32_t ui4_d, uint32_t ui4_img_w, uint32_t ui4_img_h,
                                             uint32_t ui4_e, uint32_t ui4_f, uint32_t ui4_dst_w, uint32_t ui4_dst_h,
                                             HANDLE_T h_surf);
/* (data, length, "JPG", "PNG" or "BMP", completion callback, batch tag,
 * output image). */
typedef int32_t (*WGL_IMG_DECODE_OPEN_FCT_T)(const void *pv_data, uint32_t ui4_len, const char *ps_format,
                                             WGL_IMG_DECODE_NFY_FCT_T pf_nfy, void *pv_batch_tag, HANDLE_T *ph_img);
typedef int32_t (*WGL_IMG_DECODE_RELEASE_FCT_T)(HANDLE_T h_img);
typedef int32_t (*WGL_IMG_DECODE_SIZE_FCT_T)(HANDLE_T h_img, uint32_t ui4_one, uint32_t *pui4_width,
                                             uint32_t *pui4_height);

/* Kept by copy. The alternatives are tested for presence only. */
typedef struct _WGL_IMG_DECODE_FCT_TBL_T {
    WGL_IMG_DECODE_DRAW_FCT_T pf_draw_alt;
    WGL_IMG_DECODE_DRAW_FCT_T pf_draw;
    WGL_IMG_DECODE_OPEN_FCT_T pf_open;
    WGL_IMG_DECODE_OPEN_FCT_T pf_open_alt;
    WGL_IMG_DECODE_RELEASE_FCT_T pf_release;
    WGL_IMG_DECODE_SIZE_FCT_T pf_get_size;
} WGL_IMG_DECODE_FCT_TBL_T;

/* The surface operations of wgl_img_tpl_image_data_clone, with the
 * signatures of x_gl_surface_create, x_gl_surface_blt and x_gl_obj_free. */
typedef struct _WGL_IMG_SURF_FCT_T {
    int32_t (*pf_create)(const GL_SURFACE_DESC_T *pt_desc, HANDLE_T *ph_surf);
    int32_t (*pf_blt)(HANDLE_T h_dst, HANDLE_T h_src, int32_t i4_dx, int32_t i4_dy, int32_t i4_sx, int32_t i4_sy,
                      uint32_t ui4_w, uint32_t ui4_h, uint8_t ui1_alpha, uint32_t ui4_sync);
    int32_t (*pf_free)(HANDLE_T h_surf);
} WGL_IMG_SURF_FCT_T;

/* An image set: kind 0 uses the first two templates, 1 three, 2 all six. */
typedef struct _WGL_IMG_INFO_T {
    uint32_t e_type;
    HANDLE_T ah_img[6];
} WGL_IMG_INFO_T;

/* Set-up. */
TVMW_API int32_t wgl_image_init(void);
TVMW_API int32_t x_wgl_set_img_decode_function(const WGL_IMG_DECODE_FCT_TBL_T *pt_tbl);
TVMW_API int32_t wgl_register_autofree_fcts(void);
TVMW_API uint32_t wgl_bit_count(GL_COLORMODE_T e_clr_mode);

/* Creation; every creator first sets the output handle to 0. */
TVMW_API int32_t wgl_img_tpl_create(uint32_t ui4_type, uint16_t ui2_opts, const WGL_IMG_TPL_SRC_T *pt_src,
                                    HANDLE_T *ph_tpl);
TVMW_API int32_t x_wgl_img_tpl_create(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, HANDLE_T *ph_tpl);
TVMW_API int32_t wgl_img_tpl_create_ex(uint32_t ui4_type, uint16_t ui2_opts, const WGL_IMG_TPL_SRC_T *pt_src,
                                       HANDLE_T *ph_tpl);
/* A raw copy of a compressed source; the record's data is the caller's, to
 * be freed with x_mem_free. */
TVMW_API int32_t wgl_img_tpl_decompress(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, WGL_IMG_TPL_SRC_T *pt_out);
TVMW_API int32_t x_wgl_img_tpl_create_ex(uint32_t ui4_type, const WGL_IMG_TPL_SRC_T *pt_src, HANDLE_T *ph_tpl);
TVMW_API int32_t wgl_img_tpl_create_by_surf(uint32_t ui4_type, uint16_t ui2_opts, HANDLE_T h_surf, HANDLE_T *ph_tpl);
TVMW_API int32_t x_wgl_img_tpl_create_by_surf(uint32_t ui4_type, HANDLE_T h_surf, HANDLE_T *ph_tpl);

/* Queries and changes. */
TVMW_API int32_t x_wgl_img_tpl_get_size(HANDLE_T h_tpl, uint32_t *pui4_width, uint32_t *pui4_height);
TVMW_API int32_t x_wgl_set_invert_height(HANDLE_T h_tpl, uint16_t ui2_height);
TVMW_API int32_t x_wgl_img_tpl_update_by_surf(HANDLE_T h_tpl, HANDLE_T h_surf);
TVMW_API int32_t x_wgl_img_tpl_image_data_clone(HANDLE_T h_tpl, uint32_t *pui4_type, HANDLE_T *ph_surf);
TVMW_API int32_t wgl_img_tpl_image_data_clone(HANDLE_T h_tpl, const WGL_IMG_SURF_FCT_T *pt_ops, uint32_t *pui4_type,
                                              HANDLE_T *ph_surf);
TVMW_API int32_t x_wgl_img_cache_flush(void);
TVMW_API BOOL_T wgl_is_legal_img_info(const WGL_IMG_INFO_T *pt_info);

/* Surfaces of host-decoded templates, made and freed in batches. */
TVMW_API int32_t x_wgl_img_tpl_create_surface(const HANDLE_T *ph_tpls, uint32_t ui4_count);
TVMW_API int32_t x_wgl_img_tpl_destroy_surface(const HANDLE_T *ph_tpls, uint32_t ui4_count);

TVMW_API int32_t x_wgl_img_tpl_destroy(HANDLE_T h_tpl);

/* Painting into a graphics context. The clip (or null) limits the work;
 * the compose flag chooses composed blits on direct colour modes, keyed
 * blits otherwise; the variant chooses which end part is drawn first and how
 * a rectangle shorter than two parts is filled (0-7). */
TVMW_API int32_t wgl_img_tpl_paint(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                   HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose);
TVMW_API int32_t wgl_img_tpl_paint_ex(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                      HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose,
                                      uint32_t ui4_variant);
TVMW_API int32_t x_wgl_img_tpl_paint(HANDLE_T h_tpl, const GL_RECT_T *pt_target, const GL_RECT_T *pt_clip,
                                     HANDLE_T h_graphics, const WGL_CANVAS_STATUS_T *pt_cvsst, uint8_t ui1_compose);

TVMW_EXTERN_C_END

#endif /* X_WGL_IMG_H */
