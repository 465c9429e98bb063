// Character tables of the text layout (private-use spaces of the caption text).
#include "x_uc_str.h"

extern "C" {

const UTF16_T w2s_transp_chars[4] = {0xEA04, 0xEA07, 0xEA05, 0};
const uint16_t ui2_num_transp_chars = 3;
const UTF16_T w2s_skip_chars[5] = {0xEA04, 0xEA07, 0xEA05, 0xEA06, 0};
const uint16_t ui2_num_skip_chars = 4;
const UTF16_T w2s_null_sp_chars[2] = {0xEA06, 0};
const uint16_t ui2_num_null_sp_chars = 1;
const UTF16_T w2s_row_break_points[6] = {0x0020, 0x002D, 0xEA04, 0xEA07, 0xEA06, 0};

}  // extern "C"
