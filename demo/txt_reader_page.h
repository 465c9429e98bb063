/* The text-file reader's scene, shared by the reference host and the text
 * tests: a generated UTF-16 text of English and Chinese paragraphs, scanned
 * into a segment text widget that covers the 1280 x 720 canvas, shown page
 * by page and scrolled. The same calls make the same frames in both. */
#ifndef TVMW_DEMO_TXT_READER_PAGE_H
#define TVMW_DEMO_TXT_READER_PAGE_H

#include <stdint.h>

#include "u_common.h"
#include "x_txt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The frames, by picture name: page 1, page 3, and page 3 scrolled three
 * rows down (across the boundary to page 4). */
#define DEMO_TXT_FRAMES 3
extern const char *const g_aps_demo_txt_frames[DEMO_TXT_FRAMES];

/* Registers the scene's font "fnt_TxtReader": DejaVu Sans, WenQuanYi for
 * the characters it lacks. 0 on success (also when it is registered). */
int32_t demo_txt_font(const char *ps_dejavu, const char *ps_wqy);

/* Writes the text (UTF-16 little-endian with its byte-order mark) to
 * ps_path through the file manager; 0 on success. */
int32_t demo_txt_file_write(const char *ps_path);

/* Makes the shown text widget on h_canvas, on the app's thread; 0 (WGLR_OK)
 * on success. */
int32_t demo_txt_widget_create(HANDLE_T h_canvas, HANDLE_T *ph_widget);

/* Opens ps_path for the widget and starts its scan, whose events go to
 * pf_nfy; 0 (TXTR_OK) on success, the handle in *ph_txt. */
int32_t demo_txt_open_scan(const char *ps_path, HANDLE_T h_widget, TXT_NFY_FCT_T pf_nfy, void *pv_tag,
                           HANDLE_T *ph_txt);

/* Puts frame ui4_frame into the widget after a completed scan (frame 2
 * follows frame 1) and repaints it; 0 on success. */
int32_t demo_txt_frame(HANDLE_T h_txt, HANDLE_T h_widget, uint32_t ui4_frame);

#ifdef __cplusplus
}
#endif

#endif
