/* Text-file reader: a plain-text file from storage, converted to UTF-16,
 * broken into lines that fit a text widget of the host by its font metrics,
 * grouped into pages of the widget's rows, shown page by page and scrolled
 * row by row. The scan runs on the reader's own thread "TXT_scan" and
 * reports progress through the caller's callback. */
#ifndef X_TXT_H
#define X_TXT_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Handle type of a reader. */
#define TXT_HANDLE_TYPE ((HANDLE_TYPE_T)1824)

/* Code types of a text. */
#define TXT_CODE_UNKNOWN     ((uint32_t)0) /* not detected */
#define TXT_CODE_UTF8_BOM    ((uint32_t)1) /* shown only, never scanned */
#define TXT_CODE_UTF8        ((uint32_t)2) /* shown only, never scanned */
#define TXT_CODE_UTF16_LE    ((uint32_t)3)
#define TXT_CODE_UTF16_BE    ((uint32_t)4)
#define TXT_CODE_UTF32_LE    ((uint32_t)5) /* refused */
#define TXT_CODE_UTF32_BE    ((uint32_t)6) /* refused */
#define TXT_CODE_SINGLE_BYTE ((uint32_t)7) /* each byte the character of its number */
#define TXT_CODE_GB2312      ((uint32_t)8)
#define TXT_CODE_KOREAN      ((uint32_t)9)
#define TXT_CODE_GB2312_2    ((uint32_t)10) /* as 8 */
#define TXT_CODE_SHIFT_JIS   ((uint32_t)11)
#define TXT_CODE_SINGLE_2    ((uint32_t)14) /* as 7 */

/* Results. */
#define TXTR_OK             ((int32_t)0)
#define TXTR_FILE_OPEN_FAIL ((int32_t)-2)
#define TXTR_INV_HANDLE     ((int32_t)-3)
#define TXTR_OUT_OF_HANDLE  ((int32_t)-4)
#define TXTR_OUT_OF_MEMORY  ((int32_t)-5)
#define TXTR_NOT_SUPPORT    ((int32_t)-6)
#define TXTR_INV_ARG        ((int32_t)-8)
#define TXTR_INV_ATTR       ((int32_t)-9)
#define TXTR_FAIL           ((int32_t)-11)
#define TXTR_NOT_INIT       ((int32_t)-15)
#define TXTR_FILE_INFO_FAIL ((int32_t)-17)

/* Open modes accepted by x_txt_open. */
#define TXT_OPEN_MODE_READ   ((uint8_t)1)
#define TXT_OPEN_MODE_READ_2 ((uint8_t)2)

/* Events of the callback, with their value. */
#define TXT_NFY_PAGE_READY ((uint32_t)0) /* page number (1-based): complete */
#define TXT_NFY_SCAN_END   ((uint32_t)1) /* pages counted */
#define TXT_NFY_SCAN_FAIL  ((uint32_t)2) /* the failing result, as uint32_t */
#define TXT_NFY_PAGE_SHOWN ((uint32_t)3) /* page number put into the widget */

/* Called on the scan thread (events 0-2) or in the caller's thread (event 3),
 * with no lock of the reader held. */
typedef void (*TXT_NFY_FCT_T)(HANDLE_T h_txt, void *pv_tag, uint32_t ui4_event, uint32_t ui4_value);

/* Attribute types of x_txt_set_attr. */
#define TXT_ATTR_CODE_TYPE ((uint32_t)1) /* value: the code type itself */
#define TXT_ATTR_WIDGET    ((uint32_t)2) /* value: points to the text widget's HANDLE_T */

/* One attribute: 8 bytes with 4-byte pointers, 16 with 8-byte ones. */
typedef struct _TXT_ATTR_T {
    uint32_t ui4_type;
    void *pv_value;
} TXT_ATTR_T;

/* The scan thread's descriptor: stack size, priority, message count. */
typedef struct _TXT_THREAD_DESCR_T {
    uint32_t z_stack_size;
    uint8_t ui1_priority;
    uint8_t ui1_reserved;
    uint16_t ui2_num_msgs;
} TXT_THREAD_DESCR_T;

TVMW_API extern TXT_THREAD_DESCR_T gt_txt_scan_thread_descr;

/* Once per process; later calls answer 0. */
TVMW_API int32_t x_txt_init(void);

/* ps_name: the file's path (len is not used); ui1_open_mode 1 or 2; pf_nfy and
 * pv_tag are only printed. ui4_size other than 0 (a text in memory) answers
 * TXTR_FAIL and leaves the handle for the caller to close. */
TVMW_API int32_t x_txt_open(const char *ps_name, uint32_t ui4_len, uint8_t ui1_open_mode, TXT_NFY_FCT_T pf_nfy,
                            void *pv_tag, HANDLE_T *ph_txt, uint32_t ui4_size);
TVMW_API int32_t x_txt_close(HANDLE_T h_txt);
TVMW_API int32_t x_txt_set_attr(HANDLE_T h_txt, uint32_t ui4_count, const TXT_ATTR_T *pt_attrs);
TVMW_API int32_t x_txt_get_code(HANDLE_T h_txt, uint32_t *pui4_code);
/* ui4_kind 0: pv_data is a path; 1: pv_data is ui4_len bytes in memory. */
TVMW_API int32_t x_txt_get_code_type(const void *pv_data, uint32_t ui4_len, uint32_t ui4_kind, uint32_t *pui4_code);
/* 0 for a code type the scan takes, TXTR_NOT_SUPPORT otherwise. */
TVMW_API int32_t x_txt_is_support_ecode(uint32_t ui4_code);
TVMW_API int32_t x_txt_get_file_size(HANDLE_T h_txt, uint32_t *pui4_size);

/* Starts a scan on the scan thread and returns at once; at most
 * ui4_page_limit pages are laid out. */
TVMW_API int32_t x_txt_scan(HANDLE_T h_txt, uint32_t ui4_page_limit, TXT_NFY_FCT_T pf_nfy, void *pv_tag);
/* Stops a running scan and waits for it; also reads the font's synthesis
 * width and kerning, which the next scan then honours. */
TVMW_API int32_t x_txt_cancel_scan(HANDLE_T h_txt);
TVMW_API int32_t x_txt_update_display(HANDLE_T h_txt);

/* Page display and scrolling (ui2_page is 1-based). */
TVMW_API int32_t x_txt_get_page_data(HANDLE_T h_txt, uint16_t ui2_page, TXT_NFY_FCT_T pf_nfy, void *pv_tag);
TVMW_API int32_t x_txt_scroll_down_row(HANDLE_T h_txt, uint16_t ui2_rows);
TVMW_API int32_t x_txt_scroll_up_row(HANDLE_T h_txt, uint16_t ui2_rows);
TVMW_API int32_t x_txt_get_page_rows(HANDLE_T h_txt, uint16_t *pui2_rows);
TVMW_API int32_t x_txt_get_last_page_rows(HANDLE_T h_txt, uint16_t *pui2_rows);

TVMW_EXTERN_C_END

#endif /* X_TXT_H */
