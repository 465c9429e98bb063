/* A host's EIA-608 decoder in miniature: byte pairs of caption channel 1
 * (odd parity stripped) turned into caption widget commands, as a set's
 * decoder sends them. Shared by the reference host and the tests.
 *
 * Two caption windows of one template: the shown one, and the hidden one
 * pop-on captions are composed in until the end of caption swaps them.
 * Roll-up (2, 3 or 4 rows) and paint-on write into the shown window and
 * update it after every pair.
 *
 * Rules a decoder must choose and this one takes:
 * - A preamble address code moves the pen (fill with transparent spaces)
 *   and writes its attribute unit one cell left of its column, where a
 *   decoder shows the leading space before a caption; at column 0 the unit
 *   takes column 0 and the text follows in column 1.
 * - Mid-row codes, background codes and flash on take one cell each (their
 *   units U+EA0C.., U+EA24.., U+EA36), as the standard says.
 * - A control pair sent twice in a row (as the standard asks) runs once. */
#ifndef TVMW_DEMO_CC_608_H
#define TVMW_DEMO_CC_608_H

#include <stdint.h>

#include "x_wgl_cc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEMO_CC608_POP_ON   ((uint8_t)0)
#define DEMO_CC608_ROLL_UP  ((uint8_t)1)
#define DEMO_CC608_PAINT_ON ((uint8_t)2)

typedef struct _DEMO_CC608_T {
    HANDLE_T ah_win[2];  /* [ui1_shown] is shown, the other composes pop-on */
    WGL_CC_INFO_T t_tpl; /* the host's window: anchor, columns, colours, font */
    uint8_t ui1_shown;   /* 0 or 1 */
    uint8_t ui1_mode;    /* DEMO_CC608_* */
    uint8_t ui1_depth;   /* roll-up rows */
    uint8_t ui1_last_b1; /* the last control pair, for its repeat */
    uint8_t ui1_last_b2;
    uint16_t ui2_col;      /* pen column, as the decoder counts it */
    int32_t i4_error;      /* the first refused command's answer, else 0 */
    uint32_t ui4_commands; /* commands posted */
} DEMO_CC608_T;

/* Both windows hidden and empty, pop-on. The template's standard is set to
 * EIA-608 and its row count to 15. */
void demo_cc608_init(DEMO_CC608_T *pt_cc, HANDLE_T h_win_a, HANDLE_T h_win_b, const WGL_CC_INFO_T *pt_tpl);

/* One byte pair (parity bits already stripped or not: both are masked). */
void demo_cc608_pair(DEMO_CC608_T *pt_cc, uint8_t ui1_b1, uint8_t ui1_b2);

/* A script of pairs, two bytes each; 0 when every command was taken. */
int32_t demo_cc608_run(DEMO_CC608_T *pt_cc, const uint8_t *pui1_pairs, uint32_t ui4_pairs);

/* The shown window. */
HANDLE_T demo_cc608_shown(const DEMO_CC608_T *pt_cc);

/* The UTF-16 unit of a basic character byte 0x20..0x7F (EIA-608's own
 * letters where it differs from ASCII), and of a special character
 * (0x11, 0x30..0x3F); 0 for none. */
UTF16_T demo_cc608_basic(uint8_t ui1_b);
UTF16_T demo_cc608_special(uint8_t ui1_b2);

#ifdef __cplusplus
}
#endif

#endif
