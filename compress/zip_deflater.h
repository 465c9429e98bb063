// One raw deflate state of the "cl_Zip" engine kept over many independent
// streams: a writer that compresses many small sections sets zlib up once
// (about 260 KB, from x_mem_alloc) instead of once per section.
#ifndef TVMW_COMPRESS_ZIP_DEFLATER_H
#define TVMW_COMPRESS_ZIP_DEFLATER_H

#include <cstddef>
#include <cstdint>

#include "x_cl.h"

namespace tvmw::cl {

struct ZipDeflater;

// The engine behind an open engine handle (nullptr for anything else).
const CL_ENG_FCT_T *eng_fct(HANDLE_T h_eng);

// A state at the given level (1 to 9) with the engine's own window and
// memory. CLR_NOT_SUPPORT unless h_eng is open on this system's own zip
// engine (a host's engine keeps its calls), CLR_OUT_OF_MEM without memory.
int32_t zip_deflater_open(HANDLE_T h_eng, uint8_t ui1_level, ZipDeflater **ppt_def);
// One whole stream: the same bytes as x_cl_compress at that level.
// *pz_dest_len: the room on entry, the length written on return.
int32_t zip_deflater_run(ZipDeflater *pt_def, const void *pv_src, size_t z_src_len, void *pv_dest, size_t *pz_dest_len);
void zip_deflater_close(ZipDeflater *pt_def);

}  // namespace tvmw::cl

#endif  // TVMW_COMPRESS_ZIP_DEFLATER_H
