// The FAT formatter of the Linux back end (its create_fs slot) and the plan
// of a volume's layout it writes.
#ifndef TVMW_STORAGE_FM_FAT_FMT_H
#define TVMW_STORAGE_FM_FAT_FMT_H

#include <cstdint>

#include "x_fm_ufs.h"

namespace tvmw::fm::fat {

struct Layout {
    bool b_fat32 = false;
    uint32_t ui4_bps = 0;       // bytes per sector
    uint32_t ui4_spc = 0;       // sectors per cluster
    uint32_t ui4_sectors = 0;   // sector count
    uint32_t ui4_reserved = 0;  // reserved sectors
    uint32_t ui4_root_ent = 0;  // root entries (FAT16)
    uint32_t ui4_rds = 0;       // root-directory sectors (FAT16)
    uint32_t ui4_fat_size = 0;  // sectors of one FAT
    uint32_t ui4_clusters = 0;  // data clusters
};

// Plans a volume of n sectors of bps bytes: FAT16 with 4085..65524 clusters,
// else FAT32 with at least 65525. -3 when neither fits or the sector size or
// count cannot be formatted.
int32_t plan(uint32_t bps, uint64_t n, Layout *out);

// The boot sector and the FAT32 FSInfo sector of a plan (bps bytes each).
void boot_sector(const Layout &l, uint8_t *sec);
void fsinfo_sector(const Layout &l, uint8_t *sec);

// The create_fs slot.
int32_t create_fs(FM_CREATE_FS_ARG_T *arg);

}  // namespace tvmw::fm::fat

#endif
