/* The kit's EIA-608 decoder (cc_608.h): byte pairs into caption widget
 * commands. */
#include "cc_608.h"

#include <stddef.h>
#include <string.h>

#include "x_wgl.h"

/* Rows 1..15 of a preamble address code by its first byte's low three bits
 * (the second byte's 0x20 bit adds one). */
static const uint8_t g_aui1_pac_row[8] = {11, 1, 3, 12, 14, 5, 7, 9};

/* Indexed by the second byte less 0x30: 0x37 gives entry 7, the music note U+266A. Entry 9 is
   EIA-608's transparent space, kept as the private-use unit U+EA07 so that it stays distinct from
   an ordinary space. */
static const UTF16_T g_aw2_special[16] = {0x00AE, 0x00B0, 0x00BD, 0x00BF, 0x2122, 0x00A2, 0x00A3, 0x266A,
                                          0x00E0, 0xEA07, 0x00E8, 0x00E2, 0x00EA, 0x00EE, 0x00F4, 0x00FB};

/* The listed codes are where EIA-608 departs from ASCII: 0x5C is an e with acute, not a backslash.
   Other bytes from 0x20 up stand for themselves. Bytes below 0x20 give 0, which is how
   demo_cc608_pair drops null padding. */
UTF16_T demo_cc608_basic(uint8_t ui1_b) {
    switch (ui1_b) {
    case 0x2A: return 0x00E1;
    case 0x5C: return 0x00E9;
    case 0x5E: return 0x00ED;
    case 0x5F: return 0x00F3;
    case 0x60: return 0x00FA;
    case 0x7B: return 0x00E7;
    case 0x7C: return 0x00F7;
    case 0x7D: return 0x00D1;
    case 0x7E: return 0x00F1;
    case 0x7F: return 0x2588;
    default: return ui1_b >= 0x20 && ui1_b < 0x80 ? (UTF16_T)ui1_b : 0;
    }
}

UTF16_T demo_cc608_special(uint8_t ui1_b2) {
    return ui1_b2 >= 0x30 && ui1_b2 <= 0x3F ? g_aw2_special[ui1_b2 - 0x30] : 0;
}

static void *word(uint32_t v) { return (void *)(uintptr_t)v; }

/* The single way out to the widgets. A refused command does not stop decoding; the first negative
   answer is kept in i4_error until the next init, and refused commands are counted as well. */
static void post(DEMO_CC608_T *pt_cc, HANDLE_T h, uint32_t ui4_cmd, void *pv1, void *pv2) {
    const int32_t r = x_wgl_do_cmd(h, ui4_cmd, pv1, pv2);
    ++pt_cc->ui4_commands;
    if (r < 0 && pt_cc->i4_error == 0) pt_cc->i4_error = r;
}

HANDLE_T demo_cc608_shown(const DEMO_CC608_T *pt_cc) { return pt_cc->ah_win[pt_cc->ui1_shown]; }
/* The exclusive or turns 0 into 1 and 1 into 0, so ui1_shown must hold no other value. */
static HANDLE_T hidden(const DEMO_CC608_T *pt_cc) { return pt_cc->ah_win[pt_cc->ui1_shown ^ 1]; }

/* The window that takes text in the current mode. */
static HANDLE_T target(const DEMO_CC608_T *pt_cc) {
    return pt_cc->ui1_mode == DEMO_CC608_POP_ON ? hidden(pt_cc) : demo_cc608_shown(pt_cc);
}

/* Redefines a window from a copy of the template, then empties it, so text from an earlier mode
   does not survive. The flags are built afresh: whatever ui2_flag the host's template carried is
   replaced, as is its row count. The template itself stays unchanged for the next call. */
static void define(DEMO_CC608_T *pt_cc, HANDLE_T h, uint16_t ui2_rows, uint16_t ui2_win_flag, int b_visible) {
    WGL_CC_INFO_T d = pt_cc->t_tpl;
    d.ui2_flag = (uint16_t)(WGL_CC_INFO_FLAG_WIN_ATTR | WGL_CC_INFO_FLAG_PEN_FONT | WGL_CC_INFO_FLAG_PEN_COLOR |
                            WGL_CC_STD_EIA608 | (b_visible ? WGL_CC_INFO_FLAG_VISIBLE : 0));
    d.ui2_row_count = ui2_rows;
    d.t_win_attr.ui2_win_flag = ui2_win_flag;
    post(pt_cc, h, WGL_CMD_CC_DEFINE_WIN, &d, word(1));
    post(pt_cc, h, WGL_CMD_CC_DELETE_ALL, NULL, NULL);
}

/* Sends nothing in pop-on, where the text goes to the hidden window and appears only at the end of
   caption. Code that changes the shown window in pop-on has to post the update itself. */
static void update(DEMO_CC608_T *pt_cc) {
    if (pt_cc->ui1_mode != DEMO_CC608_POP_ON) post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_UPDATE, word(0), NULL);
}

/* Writes at the pen of the current mode's window and advances the counted column by one per unit.
   That count is bookkeeping: no command in this decoder is built from it. */
static void write_units(DEMO_CC608_T *pt_cc, const UTF16_T *pw2, uint16_t ui2_n) {
    if (ui2_n == 0) return;
    post(pt_cc, target(pt_cc), WGL_CMD_CC_WRITE_TEXT, (void *)pw2, word(ui2_n));
    pt_cc->ui2_col = (uint16_t)(pt_cc->ui2_col + ui2_n);
}

/* The template has to be stored before the define calls, which copy it. Each of those posts two
   commands, so ui4_commands is already 4 on return. The cleared last pair means that no control
   code counts as a repeat yet. */
void demo_cc608_init(DEMO_CC608_T *pt_cc, HANDLE_T h_win_a, HANDLE_T h_win_b, const WGL_CC_INFO_T *pt_tpl) {
    memset(pt_cc, 0, sizeof *pt_cc);
    pt_cc->ah_win[0] = h_win_a;
    pt_cc->ah_win[1] = h_win_b;
    pt_cc->t_tpl = *pt_tpl;
    pt_cc->ui1_mode = DEMO_CC608_POP_ON;
    define(pt_cc, h_win_a, 15, 0, 0);
    define(pt_cc, h_win_b, 15, 0, 0);
}

/* Worked through for 0x14, 0x72: the low bits 4 give row 14, the 0x20 bit makes it 15, and less
   one it is 14 counted from zero. The low five bits are 0x12, an indent of 1 * 4 = 4 columns, so
   the attribute unit goes to column 3 and the text starts at 4. */
static void preamble(DEMO_CC608_T *pt_cc, uint8_t ui1_b1, uint8_t ui1_b2) {
    if ((ui1_b1 & 0x07) == 0 && (ui1_b2 & 0x20) != 0) return; /* row 11 has no second half */
    const uint16_t ui2_row = (uint16_t)(g_aui1_pac_row[ui1_b1 & 0x07] + ((ui1_b2 & 0x20) != 0 ? 1 : 0) - 1);
    const uint8_t a = (uint8_t)(ui1_b2 & 0x1F);
    uint16_t ui2_col = 0;
    UTF16_T w2_unit = (UTF16_T)(WGL_CC_ATTR_CODE_PAC_CLR_FIRST + a);
    if (a >= 0x10) { /* indent, white */
        /* Indent codes have no colour bits, so just the underline bit is kept and the unit is one
           of the first two, white. */
        ui2_col = (uint16_t)(((a & 0x0E) >> 1) * 4);
        w2_unit = (UTF16_T)(WGL_CC_ATTR_CODE_PAC_CLR_FIRST + (a & 1));
    }
    const uint16_t ui2_at = ui2_col > 0 ? (uint16_t)(ui2_col - 1) : 0;
    const HANDLE_T h = target(pt_cc);
    /* In roll-up the code's row is ignored and the pen moves only sideways, staying on the row
       being written. */
    if (pt_cc->ui1_mode == DEMO_CC608_ROLL_UP) {
        post(pt_cc, h, WGL_CMD_CC_MOVE_PEN_TO_COL, word(ui2_at), word(5));
    } else {
        WGL_CC_PEN_LOC_T loc;
        loc.ui2_row = ui2_row;
        loc.ui2_col = ui2_at;
        post(pt_cc, h, WGL_CMD_CC_SET_PEN_LOC, &loc, word(5));
    }
    pt_cc->ui2_col = ui2_at;
    /* No update is sent here; in roll-up and paint-on the unit appears with the next pair that
       sends one. */
    write_units(pt_cc, &w2_unit, 1);
}

static void roll_up(DEMO_CC608_T *pt_cc, uint8_t ui1_depth) {
    if (pt_cc->ui1_mode != DEMO_CC608_ROLL_UP) {
        /* Leaving pop-on or paint-on: what they showed goes. */
        post(pt_cc, hidden(pt_cc), WGL_CMD_CC_SHOW, word(0), word(1));
        define(pt_cc, demo_cc608_shown(pt_cc), ui1_depth, WGL_CC_WIN_OPT_ROLL_UP, 1);
    } else if (ui1_depth != pt_cc->ui1_depth) {
        post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_SET_ROW_COL, word(ui1_depth), word(pt_cc->t_tpl.ui2_col_count));
    }
    pt_cc->ui1_mode = DEMO_CC608_ROLL_UP;
    pt_cc->ui1_depth = ui1_depth;
}

static void misc(DEMO_CC608_T *pt_cc, uint8_t ui1_b2) {
    switch (ui1_b2) {
    case 0x20: /* resume caption loading */
        /* Only a change from roll-up redefines and empties the hidden window. From pop-on or
           paint-on its text stays, so an interrupted caption can be continued. */
        if (pt_cc->ui1_mode == DEMO_CC608_ROLL_UP) define(pt_cc, hidden(pt_cc), 15, 0, 0);
        pt_cc->ui1_mode = DEMO_CC608_POP_ON;
        break;
    case 0x21: /* backspace */
        post(pt_cc, target(pt_cc), WGL_CMD_CC_BACKSPACE, NULL, NULL);
        if (pt_cc->ui2_col > 0) --pt_cc->ui2_col;
        update(pt_cc);
        break;
    case 0x25:
    case 0x26:
    /* 0x25, 0x26 and 0x27 become depths of 2, 3 and 4 rows. */
    case 0x27: roll_up(pt_cc, (uint8_t)(ui1_b2 - 0x23)); break;
    case 0x28: { /* flash on */
        const UTF16_T w2 = WGL_CC_ATTR_CODE_FLASH_ON;
        write_units(pt_cc, &w2, 1);
        update(pt_cc);
        break;
    }
    case 0x29: /* resume direct captioning */
        /* A roll-up window has too few rows and the wrong option, so it is defined anew and loses
           its text. Otherwise showing it is enough and its text stays. */
        if (pt_cc->ui1_mode == DEMO_CC608_ROLL_UP)
            define(pt_cc, demo_cc608_shown(pt_cc), 15, 0, 1);
        else
            post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_SHOW, word(1), word(1));
        pt_cc->ui1_mode = DEMO_CC608_PAINT_ON;
        break;
    case 0x2C: /* erase displayed memory */
        post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_DELETE_ALL, NULL, NULL);
        /* Posted directly, since update() is silent in pop-on and the erased caption would remain
           on screen. */
        post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_UPDATE, word(0), NULL);
        break;
    case 0x2D: /* carriage return */
        if (pt_cc->ui1_mode == DEMO_CC608_ROLL_UP) {
            /* No scroll asked: the update keeps the last rows in view, so a
             * window not yet full rolls nothing away. */
            post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_CARRIAGE_RETURN, word(0), NULL);
            pt_cc->ui2_col = 0;
            update(pt_cc);
        }
        break;
    case 0x2E: /* erase non-displayed memory */ post(pt_cc, hidden(pt_cc), WGL_CMD_CC_DELETE_ALL, NULL, NULL); break;
    case 0x2F: /* end of caption: the memories swap */
        /* The composed window is shown before the old one is hidden, so there is no moment with
           both hidden. Both posts must come before the flip, which swaps what hidden() and
           demo_cc608_shown() return. The old caption is not erased here: it stays in the window
           that is now hidden. */
        post(pt_cc, hidden(pt_cc), WGL_CMD_CC_SHOW, word(1), word(1));
        post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_SHOW, word(0), word(1));
        pt_cc->ui1_shown ^= 1;
        pt_cc->ui1_mode = DEMO_CC608_POP_ON;
        post(pt_cc, demo_cc608_shown(pt_cc), WGL_CMD_CC_UPDATE, word(0), NULL);
        break;
    default: break;
    }
}

/* Splits pairs into control codes, first byte 0x10 to 0x1F, and text. Control pairs that match no
   branch are dropped without an error. */
void demo_cc608_pair(DEMO_CC608_T *pt_cc, uint8_t ui1_b1, uint8_t ui1_b2) {
    const uint8_t b1 = (uint8_t)(ui1_b1 & 0x7F), b2 = (uint8_t)(ui1_b2 & 0x7F);
    if (b1 >= 0x10 && b1 <= 0x1F) {
        /* Forgetting the pair after dropping its repeat lets a third copy run: of three times
           0x14, 0x2D the first and third act, giving two carriage returns. */
        if (b1 == pt_cc->ui1_last_b1 && b2 == pt_cc->ui1_last_b2) { /* the repeat */
            pt_cc->ui1_last_b1 = pt_cc->ui1_last_b2 = 0;
            return;
        }
        pt_cc->ui1_last_b1 = b1;
        pt_cc->ui1_last_b2 = b2;
        if ((b1 & 0x08) != 0) return; /* channel 2 */
        if (b2 >= 0x40) {
            preamble(pt_cc, b1, b2);
        } else if (b1 == 0x11 && b2 >= 0x20 && b2 <= 0x2F) {
            const UTF16_T w2 = (UTF16_T)(WGL_CC_ATTR_CODE_MID_ROW_CLR_FIRST + (b2 - 0x20));
            write_units(pt_cc, &w2, 1);
            update(pt_cc);
        } else if (b1 == 0x11 && b2 >= 0x30 && b2 <= 0x3F) {
            const UTF16_T w2 = demo_cc608_special(b2);
            write_units(pt_cc, &w2, 1);
            update(pt_cc);
        } else if (b1 == 0x10 && b2 >= 0x20 && b2 <= 0x2F) {
            const UTF16_T w2 = (UTF16_T)(WGL_CC_ATTR_CODE_BK_FIRST + (b2 - 0x20));
            write_units(pt_cc, &w2, 1);
            update(pt_cc);
        } else if (b1 == 0x17 && b2 == 0x2D) {
            const UTF16_T w2 = WGL_CC_ATTR_CODE_BK_TRANSPARENT;
            write_units(pt_cc, &w2, 1);
            update(pt_cc);
        } else if (b1 == 0x17 && b2 >= 0x21 && b2 <= 0x23) { /* tab offsets */
            /* 0x21 to 0x23 move the pen 1 to 3 columns. No unit is written, so no update follows. */
            post(pt_cc, target(pt_cc), WGL_CMD_CC_MOVE_PEN_FWD, word(b2 - 0x20u), word(5));
            pt_cc->ui2_col = (uint16_t)(pt_cc->ui2_col + (b2 - 0x20));
        } else if (b1 == 0x14) {
            misc(pt_cc, b2);
        }
        return;
    }
    /* A text or null pair also ends the wait for a repeat, so the same control code after it runs
       again. */
    pt_cc->ui1_last_b1 = pt_cc->ui1_last_b2 = 0;
    UTF16_T aw2[2];
    uint16_t n = 0;
    if (demo_cc608_basic(b1) != 0) aw2[n++] = demo_cc608_basic(b1);
    if (demo_cc608_basic(b2) != 0) aw2[n++] = demo_cc608_basic(b2);
    if (n == 0) return;
    write_units(pt_cc, aw2, n);
    update(pt_cc);
}

/* Reads 2 * ui4_pairs bytes and carries on past refused commands. The answer is the first error
   since init, so it may stem from an earlier run. */
int32_t demo_cc608_run(DEMO_CC608_T *pt_cc, const uint8_t *pui1_pairs, uint32_t ui4_pairs) {
    for (uint32_t i = 0; i < ui4_pairs; ++i) demo_cc608_pair(pt_cc, pui1_pairs[2 * i], pui1_pairs[2 * i + 1]);
    return pt_cc->i4_error;
}
