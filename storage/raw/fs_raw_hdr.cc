// Raw store header: byte layout, checks and transfer.
#include <algorithm>
#include <cstring>

#include "storage/fm_internal.h"
#include "storage/raw/fs_raw_priv.h"

namespace tvmw::fm::raw {
namespace {

// Turns a 1024-byte big-endian block into an FS_RAW_HDR_T and back. On the way in, hdr_read
// gathers the block from offset 0 and decode fills the caller's struct only once the magics,
// sizes, entries and their order have passed. On the way out, hdr_write flips the magic, has
// encode lay out the block and writes it from offset 0. Both sort orders put entries in use first,
// by position, which the overlap check in decode relies on.
constexpr size_t kOffTotal = 4, kOffStorage = 8, kOffHdrSize = 12, kOffCap = 14, kOffCount = 16, kOffTable = 18;
constexpr size_t kOffTail = 978, kOffMark = 1016, kOffMagic2 = 1020;
constexpr uint32_t kMark = 777;
// Works out to 80 entries: 18 + 80 * 12 = 978.
static_assert(kOffTable + FS_RAW_MAX_OBJS * 12 == kOffTail, "the table ends where the zeros start");
static_assert(kOffMagic2 + 4 == kHdrSize, "the second magic ends the header");

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put32(uint8_t *p, uint32_t v) {
    // The top byte goes first: 777 is 0x309 and is stored as 00 00 03 09.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

bool less(const FS_RAW_ENTRY_T &a, const FS_RAW_ENTRY_T &b) {
    if (in_use(a) != in_use(b)) return in_use(a);
    return a.ui4_pos < b.ui4_pos;
}

}  // namespace

void sort(FS_RAW_HDR_T *h) { std::stable_sort(h->at_entries, h->at_entries + FS_RAW_MAX_OBJS, less); }

int32_t decode(const uint8_t *b, FS_RAW_HDR_T *h) {
    uint32_t m1 = be32(b), m2 = be32(b + kOffMagic2);
    // The magic stands at both ends and changes with each successful hdr_write, so a block only
    // partly replaced shows two different values here.
    if (m1 != m2 || (m1 != FS_RAW_MAGIC_A && m1 != FS_RAW_MAGIC_B)) return FS_RAWR_INV_HDR;
    // Decoding goes into a local, so a rejected header leaves the caller's struct untouched.
    FS_RAW_HDR_T t{};
    t.ui4_magic = m1;
    t.ui4_total = be32(b + kOffTotal);
    t.ui4_storage = be32(b + kOffStorage);
    t.ui2_hdr_size = be16(b + kOffHdrSize);
    t.ui2_capacity = be16(b + kOffCap);
    t.ui2_count = be16(b + kOffCount);
    // Every field below sizes a walk or a position on storage.
    uint32_t kind = t.ui4_storage >> 24;
    if (t.ui2_hdr_size != kHdrSize || t.ui2_capacity != FS_RAW_MAX_OBJS || t.ui2_count > t.ui2_capacity ||
        (t.ui4_storage & 0x00FFFFFFu) != 0 || (kind != FS_RAW_KIND_FILE && kind != FS_RAW_KIND_DEVICE) ||
        t.ui4_total < kHdrSize)
        return FS_RAWR_INV_HDR;
    // Positions count from the end of the header. The check above keeps this subtraction from
    // wrapping; a total of 4096 leaves 3072 bytes.
    const uint64_t room = t.ui4_total - kHdrSize;
    uint32_t used = 0;
    for (uint32_t i = 0; i < FS_RAW_MAX_OBJS; ++i) {
        const uint8_t *p = b + kOffTable + 12 * i;
        FS_RAW_ENTRY_T e{be32(p), be32(p + 4), be32(p + 8)};
        if (!in_use(e)) {
            e = FS_RAW_ENTRY_T{};  // an unused entry holds nothing
        } else {
            // The sum is taken in 64 bits so that a position near the 32-bit limit cannot wrap and
            // pass. With room 3072, position 3000 takes size 72 but not 73.
            if ((e.ui4_size & ~(FS_RAW_SIZE_MASK | FS_RAW_IN_USE)) != 0 ||
                static_cast<uint64_t>(e.ui4_pos) + obj_size(e) > room)
                return FS_RAWR_INV_HDR;
            ++used;
        }
        t.at_entries[i] = e;
    }
    if (used != t.ui2_count) return FS_RAWR_INV_HDR;
    sort(&t);
    // Once sorted, the used entries fill the first slots and comparing neighbours finds any
    // overlap: position 0 with size 100 allows a next position of 100, but not 99.
    for (uint32_t i = 1; i < used; ++i) {
        const FS_RAW_ENTRY_T &a = t.at_entries[i - 1];
        if (static_cast<uint64_t>(a.ui4_pos) + obj_size(a) > t.at_entries[i].ui4_pos) return FS_RAWR_INV_HDR;
    }
    *h = t;
    return FS_RAWR_OK;
}

void encode(const FS_RAW_HDR_T &h, uint32_t magic, uint8_t *b) {
    // Bytes 978 to 1015 are set nowhere else; without this, leftovers of the caller's buffer would
    // reach storage.
    std::memset(b, 0, kHdrSize);
    put32(b, magic);
    put32(b + kOffTotal, h.ui4_total);
    put32(b + kOffStorage, h.ui4_storage);
    put16(b + kOffHdrSize, h.ui2_hdr_size);
    put16(b + kOffCap, h.ui2_capacity);
    put16(b + kOffCount, h.ui2_count);
    for (uint32_t i = 0; i < FS_RAW_MAX_OBJS; ++i) {
        uint8_t *p = b + kOffTable + 12 * i;
        put32(p, h.at_entries[i].ui4_pos);
        put32(p + 4, h.at_entries[i].ui4_size);
        put32(p + 8, h.at_entries[i].ui4_id);
    }
    put32(b + kOffMark, kMark);
    put32(b + kOffMagic2, magic);
}

int32_t hdr_read(HANDLE_T h, FS_RAW_HDR_T *hdr) {
    uint64_t at = 0;
    if (x_fm_lseek(h, 0, FM_SEEK_BGN, &at) != FMR_OK || at != 0) return FS_RAWR_READ;
    uint8_t buf[kHdrSize];
    uint32_t got = 0, total = 0;
    int32_t rc = FMR_OK;
    // A read may return fewer bytes than asked, so the loop goes on until the block is full, a
    // read fails or no more bytes come.
    while (total < kHdrSize && (rc = x_fm_read(h, buf + total, kHdrSize - total, &got)) == FMR_OK && got > 0)
        total += got;
    if (total != kHdrSize) return FS_RAWR_READ;
    return decode(buf, hdr);
}

int32_t hdr_write(HANDLE_T h, FS_RAW_HDR_T *hdr) {
    uint64_t at = 0;
    int32_t rc = x_fm_lseek(h, 0, FM_SEEK_BGN, &at);
    if (rc != FMR_OK) {
        (void)x_dbg_stmt("{FS_RAW} seek failed, file-mngr error code: %d\n", static_cast<int>(rc));
        return FS_RAWR_WRITE_HDR;
    }
    uint32_t magic = ~hdr->ui4_magic;
    uint8_t buf[kHdrSize];
    encode(*hdr, magic, buf);
    uint32_t done = 0;
    rc = x_fm_write(h, buf, kHdrSize, &done);
    if (rc != FMR_OK || done != kHdrSize) {
        (void)x_dbg_stmt("{FS_RAW} write failed, file-mngr error code: %d\n", static_cast<int>(rc));
        return FS_RAWR_WRITE_HDR;
    }
    // The new magic is kept only after a complete write, so a retry after a failure writes the
    // same value again.
    hdr->ui4_magic = magic;
    return FS_RAWR_OK;
}

}  // namespace tvmw::fm::raw

// Three-way form of the order in less, for a C-style sort callback; the third argument is ignored.
extern "C" int32_t fs_raw_sort_cmp_fct(const void *pv_a, const void *pv_b, void *) {
    using tvmw::fm::raw::in_use;
    const FS_RAW_ENTRY_T *a = static_cast<const FS_RAW_ENTRY_T *>(pv_a);
    const FS_RAW_ENTRY_T *b = static_cast<const FS_RAW_ENTRY_T *>(pv_b);
    if (in_use(*a) != in_use(*b)) return in_use(*a) ? -1 : 1;
    return a->ui4_pos < b->ui4_pos ? -1 : a->ui4_pos > b->ui4_pos ? 1 : 0;
}
