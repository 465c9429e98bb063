// The check of a file saved to a path and the seal a save closes it with
// (see cdb_file_saved.h for what the seal is and why).
#include "data/cdb_file_saved.h"

#include <cstring>

#include "data/cdb_file_fmt.h"
#include "x_fm.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

// The seal's common data: a tag, the count of objects before it, their
// length (two 32-bit halves) and the CRC of their stored CRCs.
constexpr uint8_t kSealTag[8] = {'t', 'v', 'm', 'w', 's', 'e', 'a', 'l'};
constexpr uint16_t kSealCommon = 8 + 2 + 8 + 4;
// Its metadata: version 0, no key, no field, no record, policy 0, the
// common data, and a data part of the engine name alone.
constexpr uint16_t kSealMeta = 22 + kSealCommon;
constexpr uint32_t kSealLen = kHeaderLen + kSealMeta + kEngineNameLen + kTrailerLen;
static_assert(kSealLen == 75, "the seal's stored length");

struct SealSeen {
    uint16_t ui2_count;
    uint64_t ui8_len;
    uint32_t ui4_crcs;
};

// The seal's metadata at m (kSealMeta bytes).
void make_seal_meta(const SealSum &t_sum, uint8_t *m) {
    std::memset(m, 0, kSealMeta);
    put16(m + 16, kSealCommon);
    uint8_t *c = m + 18;
    std::memcpy(c, kSealTag, sizeof kSealTag);
    put16(c + 8, t_sum.ui2_count);
    put32(c + 10, static_cast<uint32_t>(t_sum.ui8_len >> 32));
    put32(c + 14, static_cast<uint32_t>(t_sum.ui8_len));
    put32(c + 18, t_sum.ui4_crcs);
    put32(m + 18 + kSealCommon, kEngineNameLen);
}

// Whether the metadata is a seal's, and what it says.
bool seal_of(const uint8_t *m, uint32_t ui4_len, SealSeen *pt_seen) {
    if (ui4_len != kSealMeta) return false;
    uint8_t want[kSealMeta];
    make_seal_meta(SealSum{}, want);
    // Everything but the three sums is fixed.
    const uint8_t *c = m + 18;
    if (std::memcmp(m, want, 18) != 0 || std::memcmp(c, kSealTag, sizeof kSealTag) != 0 ||
        get32(m + 18 + kSealCommon) != kEngineNameLen) {
        return false;
    }
    pt_seen->ui2_count = get16(c + 8);
    pt_seen->ui8_len = (static_cast<uint64_t>(get32(c + 10)) << 32) | get32(c + 14);
    pt_seen->ui4_crcs = get32(c + 18);
    return true;
}

enum class Obj : uint8_t { kOk, kBad, kUnknown };

// A read of n bytes the file holds (the caller checked its length): any
// failure is the volume's or the memory's, not the file's content.
bool read_held(HANDLE_T h_file, uint8_t *p, uint32_t n) {
    uint32_t got = 0;
    return n == 0 || (x_fm_read(h_file, p, n, &got) == FMR_OK && got == n);
}

// One object of metadata version 5 to 7 at the position, with ui8_room
// bytes to the file's end: magics, lengths and the CRC. Lengths are checked
// against the room before anything is read, so that a read that fails
// afterwards tells nothing of the content (kUnknown). *pui4_crc: the
// object's stored CRC; *pb_seal with *pt_seen when it is a seal.
Obj check_object(HANDLE_T h_file, uint64_t ui8_room, Bytes *meta, Bytes *spill, uint32_t *pui4_crc, bool *pb_seal,
                 SealSeen *pt_seen) {
    *pb_seal = false;
    uint8_t head[kHeaderLen];
    if (ui8_room < kHeaderLen + kTrailerLen) return Obj::kBad;
    if (!read_held(h_file, head, kHeaderLen)) return Obj::kUnknown;
    const uint32_t magic = get32(head);
    const uint8_t ver = head[4];
    const uint16_t len = get16(head + 5);
    if ((magic != kMagicA && magic != kMagicB) || ver < 5 || ver > kMetaVersion || len < 4) return Obj::kBad;
    if (kHeaderLen + uint64_t{len} + kTrailerLen > ui8_room) return Obj::kBad;
    uint32_t crc = x_crc32_gen(head, kHeaderLen, 0xFFFFFFFFu);
    if (!meta->resize_uninit(len)) return Obj::kUnknown;
    if (!read_held(h_file, meta->data(), len)) return Obj::kUnknown;
    crc = x_crc32_gen(meta->data(), len, crc);
    uint64_t left = get32(meta->data() + len - 4);
    if (kHeaderLen + uint64_t{len} + left + kTrailerLen > ui8_room) return Obj::kBad;
    // The data part and the trailer through one reader that stops at the
    // object's end.
    ObjReader rd(h_file, left + kTrailerLen);
    bool mem = false;
    const uint8_t *p = nullptr;
    if (left < kEngineNameLen) return Obj::kBad;
    if (!rd.take(kEngineNameLen, &p, spill, &mem)) return Obj::kUnknown;
    left -= kEngineNameLen;
    while (left != 0) {
        uint8_t sect[kSectHeaderLen];
        if (left < kSectHeaderLen) return Obj::kBad;
        if (!rd.take_to(sect, kSectHeaderLen, &mem)) return Obj::kUnknown;
        left -= kSectHeaderLen;
        const uint32_t s = get32(sect + 1);
        if (s > left) return Obj::kBad;
        if (!rd.take(s, &p, spill, &mem)) return Obj::kUnknown;
        crc = x_crc32_gen(p, s, crc);
        left -= s;
    }
    uint8_t tail[kTrailerLen];
    if (!rd.take_to(tail, kTrailerLen, &mem)) return Obj::kUnknown;
    if (x_crc32_gen(tail, 4, crc) != 0 || get32(tail + 4) != ~magic) return Obj::kBad;
    *pui4_crc = get32(tail);
    *pb_seal = seal_of(meta->data(), len, pt_seen);
    return Obj::kOk;
}

bool size_of(HANDLE_T h_file, uint64_t *pui8_size) {
    FM_FILE_INFO_T info{};
    if (x_fm_get_info_by_handle(h_file, &info) != FMR_OK) return false;
    *pui8_size = info.ui8_size;
    return true;
}

bool position(HANDLE_T h_file, uint64_t *pui8_pos) { return x_fm_lseek(h_file, 0, FM_SEEK_CUR, pui8_pos) == FMR_OK; }

bool write_all(HANDLE_T h_file, const uint8_t *p, uint32_t n) {
    uint32_t done = 0;
    return x_fm_write(h_file, p, n, &done) == FMR_OK && done == n;
}

}  // namespace

void SealSum::add(uint64_t ui8_len_obj, uint32_t ui4_crc) {
    uint8_t b[4];
    put32(b, ui4_crc);
    ++ui2_count;
    ui8_len += ui8_len_obj;
    ui4_crcs = x_crc32_gen(b, sizeof b, ui4_crcs);
}

bool write_seal(HANDLE_T h_file, const SealSum &t_sum) {
    uint8_t s[kSealLen] = {};
    put32(s, kMagicA);
    s[4] = kMetaVersion;
    put16(s + 5, kSealMeta);
    make_seal_meta(t_sum, s + kHeaderLen);
    // The engine name stays zero; no payload runs into the CRC.
    const uint32_t crc = x_crc32_gen(s, kHeaderLen + kSealMeta, 0xFFFFFFFFu);
    uint8_t *tail = s + kSealLen - kTrailerLen;
    put32(tail, crc);
    put32(tail + 4, ~kMagicA);
    return write_all(h_file, s, kSealLen);
}

Saved check_saved(HANDLE_T h_file) {
    uint64_t size = 0;
    uint64_t pos = 0;
    if (!size_of(h_file, &size) || x_fm_lseek(h_file, 0, FM_SEEK_BGN, &pos) != FMR_OK) return Saved::kUnknown;
    if (size == 0) return Saved::kDamaged;
    Bytes meta;
    Bytes spill;
    SealSum sum;
    while (pos < size) {
        uint32_t crc = 0;
        bool seal = false;
        SealSeen seen{};
        const Obj r = check_object(h_file, size - pos, &meta, &spill, &crc, &seal, &seen);
        if (r != Obj::kOk) return r == Obj::kBad ? Saved::kDamaged : Saved::kUnknown;
        uint64_t end = 0;
        if (!position(h_file, &end)) return Saved::kUnknown;
        if (seal) {
            const bool counts = end == size && sum.ui2_count != 0 && seen.ui2_count == sum.ui2_count &&
                                seen.ui8_len == sum.ui8_len && seen.ui4_crcs == sum.ui4_crcs;
            return counts ? Saved::kSealed : Saved::kDamaged;
        }
        sum.add(end - pos, crc);
        pos = end;
    }
    return pos == size ? Saved::kWhole : Saved::kDamaged;
}

Saved probe_saved(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_file) {
    File f;
    const int32_t rc = f.open(h_dir, ps_path, FM_OPEN_READ, FM_LOCK_READ);
    if (rc == FMR_NO_ENTRY) return Saved::kMissing;
    if (rc != FMR_OK) return Saved::kUnknown;
    const Saved s = check_saved(f.h());
    if (ph_file != nullptr && (s == Saved::kWhole || s == Saved::kSealed)) *ph_file = f.release();
    return s;
}

bool ends_with_seal(HANDLE_T h_file, const SealSum &t_sum) {
    uint64_t pos = 0;
    uint64_t size = 0;
    if (!position(h_file, &pos) || !size_of(h_file, &size) || pos > size) return false;
    if (pos == size) return true;
    Bytes meta;
    Bytes spill;
    uint32_t crc = 0;
    bool seal = false;
    SealSeen seen{};
    uint64_t end = 0;
    return check_object(h_file, size - pos, &meta, &spill, &crc, &seal, &seen) == Obj::kOk && seal &&
           position(h_file, &end) && end == size && seen.ui2_count == t_sum.ui2_count &&
           seen.ui8_len == t_sum.ui8_len && seen.ui4_crcs == t_sum.ui4_crcs;
}

bool stored_crc(HANDLE_T h_file, uint64_t ui8_end, uint32_t *pui4_crc) {
    uint64_t pos = 0;
    uint8_t b[4];
    if (ui8_end < kTrailerLen ||
        x_fm_lseek(h_file, static_cast<int64_t>(ui8_end - kTrailerLen), FM_SEEK_BGN, &pos) != FMR_OK ||
        !read_held(h_file, b, sizeof b)) {
        return false;
    }
    *pui4_crc = get32(b);
    return x_fm_lseek(h_file, static_cast<int64_t>(ui8_end), FM_SEEK_BGN, &pos) == FMR_OK;
}

}  // namespace tvmw::db::file
