// Media the file manager reads or plans: the partition-table test of a
// sector (a stick's first sector is outside input) and the FAT layout
// planned for a device's geometry. The first byte picks the part. A planned
// layout must fit its device, hold a FAT entry for every cluster, keep the
// cluster count in its type's range, and its boot sector must never pass
// for a partition table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/fm_fat_fmt.h"
#include "x_fm_dev.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void fuzz_mbr(const uint8_t *data, size_t size) {
    uint8_t sec[512] = {};
    std::memcpy(sec, data, size < sizeof sec ? size : sizeof sec);
    int32_t rc = _fm_check_mbr(sec);
    check(rc == 0 || rc == 1);
    if (rc == 1) check(sec[510] == 0x55 && sec[511] == 0xAA);
}

void fuzz_plan(const uint8_t *data, size_t size) {
    uint8_t raw[12] = {};
    std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
    static constexpr uint32_t kSizes[] = {512, 1024, 2048, 4096, 300, 0};
    uint32_t bps = kSizes[raw[0] % 6];
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(raw[1 + i]) << (8 * i);
    n >>= raw[9] % 40;  // small counts as often as large ones
    tvmw::fm::fat::Layout l;
    if (tvmw::fm::fat::plan(bps, n, &l) != 0) return;
    check(l.ui4_sectors == n);
    uint64_t used = l.ui4_reserved + 2ull * l.ui4_fat_size + l.ui4_rds;
    check(used + static_cast<uint64_t>(l.ui4_clusters) * l.ui4_spc <= n);
    uint64_t entries = static_cast<uint64_t>(l.ui4_fat_size) * l.ui4_bps / (l.b_fat32 ? 4 : 2);
    check(entries >= l.ui4_clusters + 2ull);
    check(l.b_fat32 ? l.ui4_clusters >= 65525 : (l.ui4_clusters >= 4085 && l.ui4_clusters <= 65524));
    std::vector<uint8_t> sec(l.ui4_bps);
    tvmw::fm::fat::boot_sector(l, sec.data());
    check(_fm_check_mbr(sec.data()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        fuzz_plan(data + 1, size - 1);
    } else {
        fuzz_mbr(data + 1, size - 1);
    }
    return 0;
}
