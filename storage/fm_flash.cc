// Flash partitions read and written at byte offsets of their good erase
// blocks: logical block n is the n-th good block. Writes read the whole
// block, erase it, merge the new bytes and write it back; a block whose
// erase or write fails is marked bad and the data go to the next good one.
#include <mtd/mtd-abi.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "platform/storage.h"
#include "storage/fm_dev_priv.h"

// Turns logical byte offsets into positions on the good erase blocks of an MTD device and moves
// data there a block at a time. fm_flash_get_info builds a region table with one mark byte per
// erase block, and such a table must be in the record's pt_region_tbl before a flash read or
// write, which otherwise answers FMR_CORE. map_offset derives the physical block from the marks,
// and map_good also asks the device about it. Transfers hold flash_mtx throughout, because a block
// found bad adds a mark and so changes the mapping. Devices of kind FM_DEV_KIND_SDM skip the table
// and the erase.
static_assert(MEMGETINFO == 0x80204D01 && _IOC_SIZE(MEMGETINFO) == 32, "mtd_info_user is 32 bytes");
static_assert(sizeof(mtd_info_user) == 32, "mtd_info_user is 32 bytes");
// A Linux ioctl number carries the size of its argument: the 0x008 in 0x40084D02 is the 8 bytes of
// two 32-bit words. A header whose structure differs therefore stops the build here instead of
// failing at run time.
static_assert(MEMERASE == 0x40084D02 && sizeof(erase_info_user) == 8, "erase request {start, length}");
static_assert(MEMGETREGIONCOUNT == 0x80044D07, "region count is an int");
static_assert(MEMGETREGIONINFO == 0xC0104D08 && sizeof(region_info_user) == 16, "region record of four words");
static_assert(MEMGETBADBLOCK == 0x40084D0B && MEMSETBADBLOCK == 0x40084D0C, "bad-block ioctls");
static_assert(_IOC_SIZE(MEMGETBADBLOCK) == sizeof(loff_t), "bad-block ioctls take a 64-bit offset");

namespace tvmw::fm::dev {
namespace {

// Bits of mtd_info_user.flags as MEMGETINFO returns them: flash_write refuses a device without the
// first and skips MEMERASE on a device with the second.
constexpr uint32_t kFlagWriteable = 0x400;
constexpr uint32_t kFlagNoErase = 0x1000;
constexpr uint64_t kFlashLimit = 0x100000000ull;

int mtd(int fd, unsigned long req, void *arg) { return tvmw::platform::storage_platform().mtd_ioctl(fd, req, arg); }

// The first four fields describe the block the offset falls in by address, the last four the good
// block that holds its data. The two differ once a bad block lies at or before the offset. The
// second half is outdated as soon as that block is marked bad.
struct MapResult {
    int32_t i4_lreg = 0;
    uint32_t ui4_lblk = 0;
    uint32_t ui4_lstart = 0;
    uint32_t ui4_lsize = 0;
    int32_t i4_preg = 0;
    uint32_t ui4_pblk = 0;
    uint32_t ui4_pstart = 0;
    uint32_t ui4_psize = 0;
};

// Logical offset to the good block that holds it.
int32_t map_offset(const FM_FLASH_REGION_TBL_T *t, uint64_t off, MapResult *m) {
    // Without a table nothing can be mapped, and the next lines index the last region, so an empty
    // table has to be turned away first.
    if (t == nullptr || t->i4_count <= 0) return FMR_CORE;
    const FM_FLASH_BOUND_T *b = t->pt_bounds;
    if (off >= b[t->i4_count - 1].ui8_end) return FMR_OUT_OF_RANGE;
    // The last region whose start is not above the offset.
    int32_t lo = 0, hi = t->i4_count - 1;
    while (lo < hi) {
        // The middle is rounded up because lo = mid must make progress: with lo 0 and hi 1,
        // rounding down would give 0 again and the loop would not end.
        int32_t mid = lo + (hi - lo + 1) / 2;
        if (b[mid].ui8_start <= off) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const FM_FLASH_REGION_T &lr = t->pt_regions[lo];
    if (off >= b[lo].ui8_end) return FMR_OUT_OF_RANGE;  // a hole between regions
    m->i4_lreg = lo;
    m->ui4_lblk = static_cast<uint32_t>((off - b[lo].ui8_start) / lr.ui4_erase_size);
    m->ui4_lstart = static_cast<uint32_t>(b[lo].ui8_start + static_cast<uint64_t>(m->ui4_lblk) * lr.ui4_erase_size);
    m->ui4_lsize = lr.ui4_erase_size;
    // k counts the bad blocks from the start of the table up to and including the addressed block;
    // that is how many good blocks further on the data lie. Other regions count with all their
    // blocks, the offset's own region only up to ui4_lblk.
    uint64_t k = 0;
    for (int32_t r = 0; r <= lo; ++r) {
        uint32_t n = r < lo ? t->pt_regions[r].ui4_num_blks : m->ui4_lblk + 1;
        for (uint32_t i = 0; i < n; ++i) k += t->pt_regions[r].pui1_marks[i];
    }
    int32_t reg = lo;
    uint32_t blk = m->ui4_lblk;
    // Only good blocks use up k, so the walk ends on a good one. With marks 0 1 0 0, logical block
    // 1 has k = 1 and moves to block 2; logical block 2 also has k = 1 and moves to block 3. With
    // k = 0 the addressed block is itself good.
    while (k > 0) {
        if (++blk >= t->pt_regions[reg].ui4_num_blks) {
            blk = 0;
            // Regions without blocks are passed over, since block 0 of such a region does not
            // exist. Running off the last region means there are fewer good blocks than the offset
            // asks for.
            do {
                if (++reg >= t->i4_count) return FMR_OUT_OF_RANGE;
            } while (t->pt_regions[reg].ui4_num_blks == 0);
        }
        if (t->pt_regions[reg].pui1_marks[blk] == 0) --k;
    }
    m->i4_preg = reg;
    m->ui4_pblk = blk;
    m->ui4_psize = t->pt_regions[reg].ui4_erase_size;
    m->ui4_pstart = static_cast<uint32_t>(t->pt_bounds[reg].ui8_start + static_cast<uint64_t>(blk) * m->ui4_psize);
    return FMR_OK;
}

// Changes the mapping for all later calls: the logical block that was here, and those behind it,
// move on to later good blocks. The caller has to map its offset again before it touches the
// device.
void mark_bad(FM_FLASH_REGION_TBL_T *t, const MapResult &m) { t->pt_regions[m.i4_preg].pui1_marks[m.ui4_pblk] = 1; }

// The device's own mark of the physical block: 0 good, 1 bad, -4 failure.
int32_t device_bad(int fd, uint32_t start) {
    loff_t pos = start;
    int rc = mtd(fd, MEMGETBADBLOCK, &pos);
    if (rc < 0) {
        perror("ioctl(MEMGETBADBLOCK)");
        return FMR_CORE;
    }
    return rc == 1 ? 1 : 0;
}

void device_set_bad(int fd, uint32_t start) {
    loff_t pos = start;
    if (mtd(fd, MEMSETBADBLOCK, &pos) < 0) perror("ioctl(MEMSETBADBLOCK)");  // the table's mark still holds
}

// Maps the offset to a good physical block, marking blocks the device
// reports bad on the way.
int32_t map_good(FM_DEV_REC_T *r, uint64_t off, MapResult *m) {
    // The loop ends because map_offset returns only unmarked blocks and each further pass marks
    // one more, until a block the device calls good is found or the table runs out.
    for (;;) {
        int32_t rc = map_offset(r->pt_region_tbl, off, m);
        if (rc != FMR_OK) return rc == FMR_OUT_OF_RANGE ? rc : FMR_CORE;
        int32_t bad = device_bad(r->i4_fd, m->ui4_pstart);
        if (bad < 0) return bad;
        if (bad == 0) return FMR_OK;
        FM_DBG("Bad block at %x, it will be skipped\n", m->ui4_pstart);
        mark_bad(r->pt_region_tbl, *m);
    }
}

// A work buffer of one erase block, grown as blocks of other regions need.
class WorkBuf {
public:
    ~WorkBuf() { x_mem_free(p_); }
    uint8_t *get(uint32_t size) {
        if (size > cap_) {
            // On failure the old buffer stays in p_ and is still freed by the destructor, which is
            // why the result is not assigned to p_ directly.
            void *n = x_mem_realloc(p_, size);
            if (n == nullptr) return nullptr;
            p_ = static_cast<uint8_t *>(n);
            cap_ = size;
        }
        return p_;
    }

private:
    uint8_t *p_ = nullptr;
    uint32_t cap_ = 0;
};

// Only a full read counts. flash_write merges into this buffer and writes the whole block back, so
// accepting a short read would put stale buffer bytes on the flash.
int32_t read_block(int fd, uint8_t *buf, uint32_t start, uint32_t size) {
    ssize_t n = tvmw::platform::storage_platform().dev_pread(fd, buf, size, start);
    if (n == static_cast<ssize_t>(size)) return FMR_OK;
    if (n <= 0) {
        perror("read");
    } else {
        FM_DBG("Short read (%d bytes)\n", static_cast<int>(n));
    }
    return FMR_CORE;
}

int32_t get_flags(FM_DEV_REC_T *r, uint32_t *flags) {
    mtd_info_user info{};
    if (mtd(r->i4_fd, MEMGETINFO, &info) < 0) {
        perror("MEMGETINFO");
        return FMR_CORE;
    }
    *flags = info.flags;
    return FMR_OK;
}

// Past the last good block: what was done stays, the rest is reported.
int32_t out_of_range(const char *fn) {
    FM_DBG("%s FMR_OUT_OF_RANGE caused by bad block, skip it\n", fn);
    return FMR_OUT_OF_RANGE;
}

// Devices of kind "sdm" are plain storage: one positioned transfer.
int32_t sdm_transfer(FM_DEV_REC_T *r, uint32_t off, uint8_t *buf, uint32_t count, uint32_t *done, bool write) {
    // The offset is used as it stands, with no block mapping. A partial transfer is a failure, and
    // done then keeps the 0 the public entry stored in it.
    const auto &plat = tvmw::platform::storage_platform();
    ssize_t n = write ? plat.dev_pwrite(r->i4_fd, buf, count, off) : plat.dev_pread(r->i4_fd, buf, count, off);
    if (n != static_cast<ssize_t>(count)) {
        FM_DBG("[FM_FLASH]<%s>: error - FD:%d, %s (%d bytes)\n", write ? "fm_flash_write" : "fm_flash_read", r->i4_fd,
               write ? "write" : "read", static_cast<int>(n));
        return FMR_CORE;
    }
    *done = count;
    return FMR_OK;
}

// Maps the offset to its good block and reads the whole block into the
// work buffer.
int32_t load_block(FM_DEV_REC_T *r, uint64_t pos, WorkBuf *work, MapResult *m, uint8_t **buf) {
    // On return m names the block that was read, and flash_write relies on this to erase and
    // rewrite that same block. The buffer belongs to work and is valid until its next get or its
    // destruction.
    int32_t rc = map_good(r, pos, m);
    if (rc != FMR_OK) return rc;
    *buf = work->get(m->ui4_psize);
    if (*buf == nullptr) return FMR_CORE;
    return read_block(r->i4_fd, *buf, m->ui4_pstart, m->ui4_psize);
}

int32_t flash_read(FM_DEV_REC_T *r, uint32_t off, uint8_t *dst, uint32_t count, uint32_t *done) {
    if (r->i4_dev_kind == FM_DEV_KIND_SDM) return sdm_transfer(r, off, dst, count, done, false);
    uint32_t flags = 0;
    int32_t rc = get_flags(r, &flags);
    if (rc != FMR_OK) return rc;
    if (count == 0) return FMR_CORE;
    WorkBuf work;
    uint64_t pos = off;
    uint32_t left = count;
    while (left > 0) {
        MapResult m;
        uint8_t *buf = nullptr;
        rc = load_block(r, pos, &work, &m, &buf);
        if (rc == FMR_OUT_OF_RANGE) {
            // The part that could not be read is zeroed, so the caller's buffer is fully defined
            // even with FMR_OUT_OF_RANGE; done tells how many of its leading bytes came from the
            // flash.
            std::memset(dst + (count - left), 0, left);
            return out_of_range("fm_flash_read");
        }
        if (rc != FMR_OK) return rc;
        uint32_t in = static_cast<uint32_t>(pos - m.ui4_lstart);
        // Cuts the piece at the end of the logical block. With 0x20000-byte blocks, offset 0x3FFF0
        // and count 0x20, the first pass has in = 0x1FFF0 and takes 0x10 bytes; the second starts
        // at 0x40000 with in = 0 and takes the other 0x10.
        uint32_t n = std::min(m.ui4_lsize - in, left);
        std::memcpy(dst + (count - left), buf + in, n);
        left -= n;
        pos += n;
        *done += n;
    }
    return FMR_OK;
}

int32_t flash_write(FM_DEV_REC_T *r, uint32_t off, const uint8_t *src, uint32_t count, uint32_t *done) {
    const auto &plat = tvmw::platform::storage_platform();
    if (r->i4_dev_kind == FM_DEV_KIND_SDM) return sdm_transfer(r, off, const_cast<uint8_t *>(src), count, done, true);
    uint32_t flags = 0;
    int32_t rc = get_flags(r, &flags);
    if (rc != FMR_OK) return rc;
    // Checked before any block is read or erased, so a read-only device is left as it was.
    if (!(flags & kFlagWriteable)) return FMR_PERM_DENY;
    if (count == 0) return FMR_CORE;
    WorkBuf work;
    uint64_t pos = off;
    uint32_t left = count;
    while (left > 0) {
        MapResult m;
        uint8_t *buf = nullptr;
        // The block's old bytes are read once; when the block turns out bad
        // they travel on in the work buffer to the next good block.
        rc = load_block(r, pos, &work, &m, &buf);
        if (rc == FMR_OUT_OF_RANGE) return out_of_range("fm_flash_write");
        if (rc != FMR_OK) return rc;
        uint32_t in = static_cast<uint32_t>(pos - m.ui4_lstart);
        uint32_t n = std::min(m.ui4_lsize - in, left);
        std::memcpy(buf + in, src + (count - left), n);
        // Repeats erase and write for the same merged buffer until one good block has taken it. in
        // and n need no update on a retry, since they depend on the logical block, which a new
        // mark does not move.
        for (;;) {
            if (!(flags & kFlagNoErase)) {
                erase_info_user ei{m.ui4_pstart, m.ui4_psize};
                if (mtd(r->i4_fd, MEMERASE, &ei) < 0) {
                    perror("MEMERASE");
                    FM_DBG("Mark block bad at %d\n", static_cast<int>(m.ui4_pstart));
                    // The bad mark goes to the device, so that it can be found again when a table
                    // is next built, and to the table, so that the map_good below picks another
                    // block.
                    device_set_bad(r->i4_fd, m.ui4_pstart);
                    mark_bad(r->pt_region_tbl, m);
                    // Saved before map_good overwrites m: the buffer holds exactly this many
                    // bytes, and the new block must have the same size.
                    uint32_t size = m.ui4_psize;
                    rc = map_good(r, pos, &m);
                    if (rc == FMR_OUT_OF_RANGE) return out_of_range("fm_flash_write");
                    if (rc != FMR_OK) return rc;
                    if (m.ui4_psize != size) return FMR_CORE;  // blocks of another size cannot take the data
                    // Goes back to the erase, because the replacement block has to be erased as
                    // well before it is written.
                    continue;
                }
            }
            ssize_t w = plat.dev_pwrite(r->i4_fd, buf, m.ui4_psize, m.ui4_pstart);
            if (w < 0) {
                FM_DBG("\n");
                perror("write");
                FM_DBG("Mark block bad at %x\n", m.ui4_pstart);
                device_set_bad(r->i4_fd, m.ui4_pstart);
                mark_bad(r->pt_region_tbl, m);
                uint32_t size = m.ui4_psize;
                rc = map_good(r, pos, &m);
                if (rc == FMR_OUT_OF_RANGE) return out_of_range("fm_flash_write");
                if (rc != FMR_OK) return rc;
                if (m.ui4_psize != size) return FMR_CORE;
                continue;
            }
            // Unlike a failed write, a short one does not mark the block bad or try another; the
            // call ends, and done counts only the blocks completed before it.
            if (w != static_cast<ssize_t>(m.ui4_psize)) {
                FM_DBG("\nShort write (%d bytes)\n", static_cast<int>(w));
                return FMR_CORE;
            }
            break;
        }
        left -= n;
        pos += n;
        *done += n;
    }
    return FMR_OK;
}

// Builds the region table from the device's regions, or one region per
// erase block when it reports none.
int32_t build_table(FM_DEV_REC_T *r, uint32_t size, uint32_t erase, FM_FLASH_REGION_TBL_T **out) {
    int cnt = 0;
    if (mtd(r->i4_fd, MEMGETREGIONCOUNT, &cnt) < 0 || cnt < 0) return FMR_CORE;
    bool none = cnt == 0;
    if (none) {
        if (erase == 0) return FMR_CORE;
        // A device of 0x100000 bytes with 0x20000-byte blocks gives 8 regions of one block each. A
        // remainder smaller than a block is left out.
        cnt = static_cast<int>(size / erase);
        if (cnt == 0) return FMR_CORE;
    }
    auto *t = static_cast<FM_FLASH_REGION_TBL_T *>(x_mem_calloc(1, sizeof(FM_FLASH_REGION_TBL_T)));
    if (t == nullptr) return FMR_CORE;
    t->pt_regions = static_cast<FM_FLASH_REGION_T *>(x_mem_calloc(static_cast<size_t>(cnt), sizeof(FM_FLASH_REGION_T)));
    t->pt_bounds = static_cast<FM_FLASH_BOUND_T *>(x_mem_calloc(static_cast<size_t>(cnt), sizeof(FM_FLASH_BOUND_T)));
    t->i4_count = cnt;
    // May run at any stage of the build: it relies on the arrays being zeroed, so that regions not
    // yet filled have a null pui1_marks, and on i4_count being set before its first use.
    auto fail = [t]() {
        if (t->pt_regions != nullptr) {
            for (int32_t i = 0; i < t->i4_count; ++i) x_mem_free(t->pt_regions[i].pui1_marks);
        }
        x_mem_free(t->pt_regions);
        x_mem_free(t->pt_bounds);
        x_mem_free(t);
        return FMR_CORE;
    };
    if (t->pt_regions == nullptr || t->pt_bounds == nullptr) return fail();
    uint64_t prev_end = 0;
    for (int i = 0; i < cnt; ++i) {
        region_info_user ri{};
        if (none) {
            ri.offset = static_cast<uint32_t>(i) * erase;
            ri.erasesize = erase;
            ri.numblocks = 1;
        } else {
            ri.regionindex = static_cast<uint32_t>(i);
            if (mtd(r->i4_fd, MEMGETREGIONINFO, &ri) < 0) return fail();
        }
        // Computed in 64 bits because the end may be exactly 4 GiB: 0x8000 blocks of 0x20000 bytes
        // from offset 0 end at 0x100000000, which 32 bits would wrap to 0 and the limit check
        // below would miss.
        uint64_t end = static_cast<uint64_t>(ri.offset) + static_cast<uint64_t>(ri.erasesize) * ri.numblocks;
        // Regions in order, with real blocks, all below 4 GiB: offsets are
        // 32-bit words.
        if (ri.erasesize == 0 || ri.offset < prev_end || end > kFlashLimit) return fail();
        // Keeps the bounds ascending and free of overlap, which the binary search in map_offset
        // depends on. A gap before the next region is allowed; offsets inside it answer
        // FMR_OUT_OF_RANGE.
        prev_end = end;
        FM_FLASH_REGION_T &reg = t->pt_regions[i];
        reg.ui4_num_blks = ri.numblocks;
        reg.ui4_erase_size = ri.erasesize;
        // At least one byte is requested, so that null means lack of memory even for a region
        // without blocks.
        reg.pui1_marks = static_cast<uint8_t *>(x_mem_calloc(ri.numblocks != 0 ? ri.numblocks : 1, 1));
        if (reg.pui1_marks == nullptr) return fail();
        t->pt_bounds[i].ui8_start = ri.offset;
        t->pt_bounds[i].ui8_end = end;
        // The device's own marks are read now: learning them only when a
        // block is reached would move every later logical block after data
        // were written through the old mapping.
        for (uint32_t b = 0; b < ri.numblocks; ++b) {
            loff_t pos = static_cast<loff_t>(ri.offset + static_cast<uint64_t>(b) * ri.erasesize);
            // An ioctl that fails here leaves the block unmarked; map_good asks the device again
            // before the block is used.
            if (mtd(r->i4_fd, MEMGETBADBLOCK, &pos) == 1) reg.pui1_marks[b] = 1;
        }
    }
    *out = t;
    return FMR_OK;
}

}  // namespace
}  // namespace tvmw::fm::dev

using namespace tvmw::fm;
using namespace tvmw::fm::dev;

extern "C" int32_t fm_flash_get_info(FM_DEV_REC_T *pt_rec, FM_FLASH_INFO_T *pt_info) {
    if (pt_rec == nullptr || pt_info == nullptr) return FMR_ARG;
    // A request with an unknown bit is refused as a whole, before the device is asked.
    if (pt_info->ui4_what & ~(FM_FLASH_INFO_SIZE | FM_FLASH_INFO_ERASE_SIZE | FM_FLASH_INFO_REGIONS)) return FMR_INVAL;
    mtd_info_user info{};
    if (mtd(pt_rec->i4_fd, MEMGETINFO, &info) < 0) {
        perror("MEMGETINFO");
        return FMR_CORE;
    }
    // Size and erase size are filled in before the table is tried, so they may already be set when
    // the regions part fails.
    if (pt_info->ui4_what & FM_FLASH_INFO_SIZE) pt_info->ui4_size = info.size;
    if (pt_info->ui4_what & FM_FLASH_INFO_ERASE_SIZE) pt_info->ui4_erase_size = info.erasesize;
    if (pt_info->ui4_what & FM_FLASH_INFO_REGIONS) {
        if (pt_info->ppt_tbl == nullptr) return FMR_ARG;
        return build_table(pt_rec, info.size, info.erasesize, pt_info->ppt_tbl);
    }
    return FMR_OK;
}

extern "C" int32_t fm_flash_read(FM_DEV_REC_T *pt_rec, uint32_t ui4_offset, void *pv_buf, uint32_t ui4_count,
                                 uint32_t *pui4_read) {
    if (pt_rec == nullptr || pv_buf == nullptr || pui4_read == nullptr) return FMR_ARG;
    *pui4_read = 0;
    // Held for the whole transfer, since even a read may add bad marks to the table while it maps.
    std::lock_guard<std::mutex> guard(priv_of(pt_rec)->flash_mtx);
    return flash_read(pt_rec, ui4_offset, static_cast<uint8_t *>(pv_buf), ui4_count, pui4_read);
}

extern "C" int32_t fm_flash_write(FM_DEV_REC_T *pt_rec, uint32_t ui4_offset, const void *pv_data, uint32_t ui4_count,
                                  uint32_t *pui4_written) {
    if (pt_rec == nullptr || pv_data == nullptr || pui4_written == nullptr) return FMR_ARG;
    *pui4_written = 0;
    // Covers every block of the call: the read, erase and write back of a block must not mix with
    // another transfer on the same record, which could lose its bytes or use a mapping that has
    // just changed.
    std::lock_guard<std::mutex> guard(priv_of(pt_rec)->flash_mtx);
    return flash_write(pt_rec, ui4_offset, static_cast<const uint8_t *>(pv_data), ui4_count, pui4_written);
}

// Erases a physical range directly: the start is not mapped through a region table, no mark is set
// on failure and flash_mtx is not taken. The result is 0 or 1, not an FMR code.
extern "C" int32_t erase_flash(int i4_fd, uint32_t ui4_start, uint32_t ui4_size) {
    erase_info_user ei{ui4_start, ui4_size};
    if (mtd(i4_fd, MEMERASE, &ei) < 0) {
        perror("MEMERASE");
        return 1;
    }
    FM_DBG("Erased %d bytes from address 0x%.8x in flash\n", static_cast<int>(ui4_size), ui4_start);
    return 0;
}
