// Memory statistics and the memory monitor behind the "os" commands.
#ifndef TVMW_OS_MEM_STAT_H
#define TVMW_OS_MEM_STAT_H

#include <cstddef>
#include <cstdint>

#include "os/mem_lib.h"

namespace tvmw::os::mem {

struct PartStats {
    size_t z_total_free;
    size_t z_biggest_free;
    uint32_t ui4_free_blocks;
    uint32_t ui4_alloc_blocks;
    size_t z_size;
    size_t z_block;  // 0: dynamic
    char s_name[MEM_PART_NAME_LEN + 1];
};

// Handle 0 is the default allocator: the default partition, or nullptr for
// the standard allocator. OSR_INV_HANDLE for anything but a live partition.
int32_t resolve(HANDLE_T h_part, PartDesc **ppt_desc);
// All zero before os_init and for the standard allocator.
int32_t part_stats(HANDLE_T h_part, PartStats *pt_stats);
// The statistics block of "spa", "sp" and "spd", its lines after the first
// indented by i4_indent blanks.
void print_stats(HANDLE_T h_shown, const PartStats &st, int i4_indent);
int32_t scan(HANDLE_T h_part);
// The block walk of "spd" and the bucket lists of os_mem_part_stats.
int32_t print_blocks(HANDLE_T h_part);
int32_t print_buckets(HANDLE_T h_part);
// The same for a dynamic partition whose lock the caller holds.
int32_t print_blocks_locked(PartDesc *pt_desc);
int32_t print_buckets_locked(PartDesc *pt_desc);

}  // namespace tvmw::os::mem

namespace tvmw::os::mon {

// Used system memory in kB from a meminfo text file (MemTotal - Buffers -
// Cached - MemFree); 0 with the error lines when it cannot be read.
int32_t used_kb(const char *ps_path);
// The file the monitor reads ("/proc/meminfo" unless a test changes it).
void set_meminfo_path(const char *ps_path);
// One refresh of the monitor; true when a peak changed.
bool refresh();
// True while the monitor thread runs; its refreshes so far.
bool running();
uint32_t refresh_count();

}  // namespace tvmw::os::mon

#endif  // TVMW_OS_MEM_STAT_H
