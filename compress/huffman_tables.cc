// The decode tables of the four programme-guide engines. Their contents are
// supplied by the integrator as binary files (see TVMW_HUFFMAN_TABLE_DIR in
// compress/CMakeLists.txt), checked at build time and compiled in here;
// without them the tables stay zero and the engines decode nothing.
#include "x_cl.h"

#if defined(TVMW_HAVE_HUFFMAN_TABLES)
#include "huffman_tables.inc"
#else
#define TVMW_HM_TITLE_BYTES 0
#define TVMW_HM_DESC_BYTES  0
#define TVMW_HM_DVBT1_BYTES 0
#define TVMW_HM_DVBT2_BYTES 0
#endif

extern "C" {
const uint8_t _title_dec_table[1940] = {TVMW_HM_TITLE_BYTES};
const uint8_t _desc_dec_table[1782] = {TVMW_HM_DESC_BYTES};
const uint8_t _dvbt_dec_table1[4054] = {TVMW_HM_DVBT1_BYTES};
const uint8_t _dvbt_dec_table2[6320] = {TVMW_HM_DVBT2_BYTES};
}
