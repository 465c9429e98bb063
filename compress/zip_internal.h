// The "cl_Zip" engine's raw deflate and inflate for callers inside the
// library that compress or expand many independent blocks in a row (the
// record database's file sections): one zlib state serves them all, reset
// between blocks, instead of one set-up and allocation per block. Each block
// is a complete raw deflate stream, as x_cl_compress of the engine makes.
#ifndef TVMW_COMPRESS_ZIP_INTERNAL_H
#define TVMW_COMPRESS_ZIP_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "x_cl.h"
#include "x_handle.h"

namespace tvmw::cl {

// The engine table behind an open engine handle, or nullptr.
const CL_ENG_FCT_T *eng_table_of(HANDLE_T h_eng);
// True when h_eng is an open handle of this library's "cl_Zip" engine.
bool is_zip_engine(HANDLE_T h_eng);

// Raw deflate of blocks, one after the other. A block is given in pieces:
// begin, then add for each piece (the last with b_last), into one destination.
class ZipDeflater {
public:
    ZipDeflater() = default;
    ~ZipDeflater();
    ZipDeflater(const ZipDeflater &) = delete;
    ZipDeflater &operator=(const ZipDeflater &) = delete;
    // The engine's defaults without a record, else the deflate record's
    // level, window, memory level and strategy. CLR_* codes.
    int32_t init(const CL_ZIP_DEFLATE_PARAM_T *pt_param);
    // A new block into [pv_dest, + z_cap).
    int32_t begin(void *pv_dest, size_t z_cap);
    // The next piece; with b_last the block ends and *pz_out (may be null
    // otherwise) receives its compressed length. CLR_COMPRESS_FAILED when
    // the destination is too small.
    int32_t add(const void *pv_src, size_t z_len, bool b_last, size_t *pz_out);
    // A whole block in one piece.
    int32_t compress(const void *pv_src, size_t z_len, void *pv_dest, size_t *pz_dest_len);

private:
    void *pv_z_ = nullptr;  // the zlib stream
    bool b_live_ = false;
};

// Raw inflate of whole blocks, each into a destination of its exact plain
// length.
class ZipInflater {
public:
    ZipInflater() = default;
    ~ZipInflater();
    ZipInflater(const ZipInflater &) = delete;
    ZipInflater &operator=(const ZipInflater &) = delete;
    int32_t init();
    // CLR_OK when the block ends and fills exactly z_dest_len bytes.
    int32_t expand(const void *pv_src, size_t z_src_len, void *pv_dest, size_t z_dest_len);

private:
    void *pv_z_ = nullptr;
    bool b_live_ = false;
};

}  // namespace tvmw::cl

#endif  // TVMW_COMPRESS_ZIP_INTERNAL_H
