// FAT formatter: an empty FAT16 or FAT32 volume written straight to a device
// (boot sector, FSInfo and its backup for FAT32, both FATs and a zeroed root
// area), and the test of a sector for a partition table.
#include "storage/fm_fat_fmt.h"

#include <cstring>

#include "platform/storage.h"
#include "storage/fm_dev_priv.h"
#include "storage/fm_internal.h"

namespace tvmw::fm::fat {
namespace {

struct Row {
    uint32_t limit;
    uint32_t spc;
};

// Sector limit and sectors per cluster (512-byte sectors); the first row
// whose limit is at least the sector count applies.
constexpr Row kFat16[] = {{8400, 1},     {32680, 2},    {262144, 4},   {524288, 8},
                          {1048576, 16}, {2097152, 32}, {4194304, 64}, {0xFFFFFFFF, 0}};
constexpr Row kFat32[] = {{66600, 0}, {532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {0xFFFFFFFF, 64}};

constexpr uint32_t kFat16Min = 4085;
constexpr uint32_t kFat32Min = 65525;
constexpr uint32_t kFat32Max = 0x0FFFFFF5;
constexpr uint32_t kFat32Reserved = 32;
constexpr uint32_t kBackupBoot = 6;
constexpr uint32_t kZeroChunk = 1024;  // sectors per write of the FAT's zeros

template <size_t N>
uint32_t row_spc(const Row (&t)[N], uint64_t n) {
    for (const Row &r : t) {
        if (r.limit >= n) return r.spc;
    }
    return 0;
}

// Sizes the FATs for a cluster size; the FATs always hold an entry for
// every cluster and the two reserved ones.
bool layout_for(bool fat32, uint32_t bps, uint32_t spc, uint32_t n, Layout *l) {
    if (spc == 0 || spc > 128) return false;
    l->b_fat32 = fat32;
    l->ui4_bps = bps;
    l->ui4_spc = spc;
    l->ui4_sectors = n;
    l->ui4_reserved = fat32 ? kFat32Reserved : 1;
    l->ui4_root_ent = fat32 ? 0 : 512;
    l->ui4_rds = fat32 ? 0 : (bps - 1 + 512 * 32) / bps;
    uint64_t d = fat32 ? static_cast<uint64_t>(bps) * spc / 4 + 2 : static_cast<uint64_t>(bps) * spc / 2 + 2;
    uint64_t head = fat32 ? kFat32Reserved + 2ull * spc : 1ull + l->ui4_rds;
    if (n <= head) return false;
    uint64_t fat = (n - head + d - 1) / d;
    uint32_t per_sector = bps / (fat32 ? 4 : 2);
    for (;;) {
        uint64_t used = l->ui4_reserved + 2 * fat + l->ui4_rds;
        if (used >= n) return false;
        uint64_t clusters = (n - used) / spc;
        if (fat * per_sector >= clusters + 2) {
            l->ui4_fat_size = static_cast<uint32_t>(fat);
            l->ui4_clusters = static_cast<uint32_t>(clusters);
            return true;
        }
        ++fat;
    }
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

int32_t write_at(int fd, const uint8_t *buf, uint64_t count, uint64_t pos) {
    ssize_t n = tvmw::platform::storage_platform().dev_pwrite(fd, buf, static_cast<size_t>(count), pos);
    return n == static_cast<ssize_t>(count) ? FMR_OK : FMR_CORE;
}

// Writes count zero sectors from sector first, in chunks when the zero
// buffer exists, else sector by sector from the one-sector buffer.
int32_t write_zeros(int fd, const Layout &l, uint64_t first, uint64_t count, const uint8_t *chunk,
                    const uint8_t *sector) {
    uint64_t pos = first;
    while (count > 0) {
        uint64_t n = chunk != nullptr ? (count < kZeroChunk ? count : kZeroChunk) : 1;
        int32_t rc = write_at(fd, chunk != nullptr ? chunk : sector, n * l.ui4_bps, pos * l.ui4_bps);
        if (rc != FMR_OK) return rc;
        pos += n;
        count -= n;
    }
    return FMR_OK;
}

int32_t format(int fd, const Layout &l) {
    auto *sec = static_cast<uint8_t *>(x_mem_calloc(1, l.ui4_bps));
    if (sec == nullptr) return FMR_CORE;
    auto *zero_sec = static_cast<uint8_t *>(x_mem_calloc(1, l.ui4_bps));
    auto *chunk = static_cast<uint8_t *>(x_mem_calloc(kZeroChunk, l.ui4_bps));
    int32_t rc = zero_sec != nullptr ? FMR_OK : FMR_CORE;
    auto step = [&rc](int32_t r) {
        if (rc == FMR_OK) rc = r;
    };
    if (rc == FMR_OK) {
        boot_sector(l, sec);
        step(write_at(fd, sec, l.ui4_bps, 0));
    }
    if (rc == FMR_OK && l.b_fat32) {
        // The backup boot sector is named in the boot sector: it is written
        // there, with the FSInfo copy after it; other reserved sectors are
        // emptied so nothing old is taken for them.
        step(write_at(fd, sec, l.ui4_bps, static_cast<uint64_t>(kBackupBoot) * l.ui4_bps));
        fsinfo_sector(l, sec);
        step(write_at(fd, sec, l.ui4_bps, l.ui4_bps));
        step(write_at(fd, sec, l.ui4_bps, static_cast<uint64_t>(kBackupBoot + 1) * l.ui4_bps));
        step(write_zeros(fd, l, 2, kBackupBoot - 2, chunk, zero_sec));
        step(write_zeros(fd, l, kBackupBoot + 2, l.ui4_reserved - kBackupBoot - 2, chunk, zero_sec));
    }
    if (rc == FMR_OK) {
        std::memset(sec, 0, l.ui4_bps);
        static constexpr uint8_t kHead16[] = {0xF8, 0xFF, 0xFF, 0xFF};
        static constexpr uint8_t kHead32[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
        if (l.b_fat32) {
            std::memcpy(sec, kHead32, sizeof kHead32);
        } else {
            std::memcpy(sec, kHead16, sizeof kHead16);
        }
        for (uint32_t copy = 0; copy < 2 && rc == FMR_OK; ++copy) {
            uint64_t first = l.ui4_reserved + static_cast<uint64_t>(copy) * l.ui4_fat_size;
            step(write_at(fd, sec, l.ui4_bps, first * l.ui4_bps));
            step(write_zeros(fd, l, first + 1, l.ui4_fat_size - 1, chunk, zero_sec));
        }
    }
    if (rc == FMR_OK) {
        uint64_t root = l.ui4_reserved + 2ull * l.ui4_fat_size;
        step(write_zeros(fd, l, root, l.b_fat32 ? 2ull * l.ui4_spc : l.ui4_rds, nullptr, zero_sec));
    }
    x_mem_free(chunk);
    x_mem_free(zero_sec);
    x_mem_free(sec);
    return rc;
}

}  // namespace

int32_t plan(uint32_t bps, uint64_t n, Layout *out) {
    // Sector sizes FAT knows; counts that fit the boot sector's 32-bit field.
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return FMR_INVAL;
    if (n == 0 || n > 0xFFFFFFFFull) return FMR_INVAL;
    uint32_t sectors = static_cast<uint32_t>(n);
    bool fat32;
    uint32_t spc;
    if (bps == 512) {
        spc = row_spc(kFat16, n);
        fat32 = spc == 0;
        if (fat32) spc = row_spc(kFat32, n);
    } else {
        spc = 32768 / bps;
        fat32 = static_cast<uint64_t>(bps) * n >= 0x80000000ull;
    }
    Layout l;
    if (!fat32) {
        if (!layout_for(false, bps, spc, sectors, &l) || l.ui4_clusters < kFat16Min) return FMR_INVAL;
        if (l.ui4_clusters < kFat32Min) {
            *out = l;
            return FMR_OK;
        }
        // Too many clusters for FAT16: readers would take it for FAT32.
        fat32 = true;
        if (bps == 512) spc = row_spc(kFat32, n);
    }
    if (spc == 0) return FMR_INVAL;
    // FAT32 needs at least 65525 clusters: smaller clusters when short.
    for (; spc >= 1; spc /= 2) {
        if (layout_for(true, bps, spc, sectors, &l) && l.ui4_clusters >= kFat32Min) break;
    }
    if (spc == 0 || l.ui4_clusters > kFat32Max) return FMR_INVAL;
    *out = l;
    return FMR_OK;
}

void boot_sector(const Layout &l, uint8_t *s) {
    std::memset(s, 0, l.ui4_bps);
    s[0] = 0xEB;
    s[1] = l.b_fat32 ? 0x58 : 0x3C;
    s[2] = 0x90;
    std::memcpy(s + 3, "MSWIN4.1", 8);
    put16(s + 0x0B, l.ui4_bps);
    s[0x0D] = static_cast<uint8_t>(l.ui4_spc);
    put16(s + 0x0E, l.ui4_reserved);
    s[0x10] = 2;
    put16(s + 0x11, l.ui4_root_ent);
    bool small = !l.b_fat32 && l.ui4_sectors < 0x10000;
    put16(s + 0x13, small ? l.ui4_sectors : 0);
    s[0x15] = 0xF8;
    put16(s + 0x16, l.b_fat32 ? 0 : l.ui4_fat_size);
    put16(s + 0x18, 63);
    put16(s + 0x1A, 255);
    put32(s + 0x20, small ? 0 : l.ui4_sectors);
    uint8_t *ext = s + (l.b_fat32 ? 0x40 : 0x24);
    if (l.b_fat32) {
        put32(s + 0x24, l.ui4_fat_size);
        put32(s + 0x2C, 2);
        put16(s + 0x30, 1);
        put16(s + 0x32, kBackupBoot);
    }
    ext[2] = 0x29;
    std::memcpy(ext + 7, "NO NAME    ", 11);
    std::memcpy(ext + 18, l.b_fat32 ? "FAT32   " : "FAT16   ", 8);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
}

void fsinfo_sector(const Layout &l, uint8_t *s) {
    std::memset(s, 0, l.ui4_bps);
    static constexpr uint8_t kLead[] = {0x52, 0x52, 0x61, 0x41};
    static constexpr uint8_t kStruct[] = {0x72, 0x72, 0x41, 0x61};
    std::memcpy(s, kLead, 4);
    std::memcpy(s + 0x1E4, kStruct, 4);
    // Every cluster is free but the root directory's.
    put32(s + 0x1E8, l.ui4_clusters - 1);
    put32(s + 0x1EC, 3);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
}

int32_t create_fs(FM_CREATE_FS_ARG_T *arg) {
    if (arg == nullptr) return FMR_ARG;
    FM_XENTRY_T *e = arg->pt_dev_xent;
    if (e == nullptr || arg->h_sync_sema == NULL_HANDLE || !(flags_of(e) & FM_XENTRY_FLAG_LOCKED) ||
        (e->ui4_mode & FM_MODE_KIND_MASK) != FM_MODE_KIND_DEV) {
        return FMR_INVAL;
    }
    FM_DEV_REC_T *r = e->pt_dev;
    if (r == nullptr || r->i4_fd < 0) return FMR_INVAL;
    uint32_t bps = 512;
    uint64_t n;
    if (is_blk(e)) {
        bps = r->ui4_blk_size;
        n = r->ui8_blk_cnt;
    } else {
        // A device of unknown size is not formatted at a guessed one.
        if (r->ui8_size == dev::kChrSizeUnknown) return FMR_INVAL;
        n = r->ui8_end_pos / 512;
    }
    Layout l;
    int32_t rc = plan(bps, n, &l);
    if (rc != FMR_OK) return rc;
    return format(r->i4_fd, l);
}

}  // namespace tvmw::fm::fat

extern "C" int32_t _fm_check_mbr(const uint8_t *s) {
    if (s == nullptr) return 0;
    if (s[510] != 0x55 || s[511] != 0xAA) return 0;
    if (s[446] != 0 && s[446] != 0x80 && s[446] != 0x70) return 0;
    for (int i : {462, 478, 494}) {
        if (s[i] != 0 && s[i] != 0x80) return 0;
    }
    if (std::memcmp(s + 54, "FAT", 3) == 0) return 0;
    for (int i : {450, 466, 482, 498}) {
        if (s[i] != 0) return 1;
    }
    return 0;
}
