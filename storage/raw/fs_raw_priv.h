// The raw store's header on storage: its byte layout, the checks a header
// read from storage must pass (it may be corrupt or hostile), and the
// header's read and write through an open file.
#ifndef TVMW_STORAGE_FS_RAW_PRIV_H
#define TVMW_STORAGE_FS_RAW_PRIV_H

#include <cstdint>

#include "x_fs_raw.h"

namespace tvmw::fm::raw {

constexpr uint32_t kHdrSize = FS_RAW_HDR_SIZE;
static_assert(sizeof(FS_RAW_HDR_T) <= kHdrSize, "the in-memory header fits the header buffer");
static_assert(sizeof(FS_RAW_ENTRY_T) == 12, "table entries are three words");

// Bytes to header: magics, layout and every entry checked, entries sorted.
// FS_RAWR_INV_HDR for anything that does not hold together.
int32_t decode(const uint8_t *pui1_buf, FS_RAW_HDR_T *pt_hdr);
// Header to bytes, with the magic given.
void encode(const FS_RAW_HDR_T &t_hdr, uint32_t ui4_magic, uint8_t *pui1_buf);
// Sorts the table: entries in use by position, then the unused ones.
void sort(FS_RAW_HDR_T *pt_hdr);

int32_t hdr_read(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr);
// Writes the header with the complement of its magic, which it then holds.
int32_t hdr_write(HANDLE_T h_file, FS_RAW_HDR_T *pt_hdr);

inline uint32_t obj_size(const FS_RAW_ENTRY_T &e) { return e.ui4_size & FS_RAW_SIZE_MASK; }
inline bool in_use(const FS_RAW_ENTRY_T &e) { return (e.ui4_size & FS_RAW_IN_USE) != 0; }

}  // namespace tvmw::fm::raw

#endif
