// Database file objects: byte helpers, the stored header and metadata, and
// the building of the data part, shared by the writer and the reader.
#ifndef TVMW_DATA_CDB_FILE_FMT_H
#define TVMW_DATA_CDB_FILE_FMT_H

#include <cstdint>
#include <cstring>

#include "data/cdb_internal.h"
#include "x_mem.h"

namespace tvmw::db::file {

constexpr uint32_t kMagicA = 0x0CDB0CDBu;
constexpr uint32_t kMagicB = 0xF324F324u;
constexpr uint8_t kMetaVersion = 7;
constexpr uint32_t kHeaderLen = 7;
constexpr uint32_t kTrailerLen = 8;
constexpr uint32_t kEngineNameLen = 16;
constexpr uint32_t kSectHeaderLen = 9;
constexpr uint32_t kIoBufSize = 32768;
constexpr uint8_t kSectRecords = 1;
constexpr uint8_t kSectStrings = 2;
constexpr uint8_t kSectBlobs = 4;
constexpr uint8_t kSectCompressed = 0x80;

// The deflate level a data part is built with. kEngineLevel leaves the
// engine's own (what db_save_to_file writes); 1 to 9 ask the "cl_Zip"
// engine for that level (with a smaller deflate state, memory level 6), and
// an engine of another kind keeps its own. The stored form does not depend
// on it: readers inflate any level.
constexpr uint8_t kEngineLevel = 0;

inline void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Converts n elements of w bytes between host order (little-endian) and
// big-endian: the same swap both ways.
inline void swap_elements(uint8_t *p, uint32_t n, uint32_t w) {
    for (uint32_t e = 0; e < n; ++e, p += w) {
        for (uint32_t i = 0; i < w / 2; ++i) {
            uint8_t t = p[i];
            p[i] = p[w - 1 - i];
            p[w - 1 - i] = t;
        }
    }
}

// A growable byte array over x_mem_realloc (false when memory runs out;
// new bytes are zero).
class Bytes {
public:
    Bytes() = default;
    ~Bytes() { x_mem_free(p_); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    bool resize(size_t n) {
        if (!reserve(n)) return false;
        if (n > size_) std::memset(p_ + size_, 0, n - size_);
        size_ = n;
        return true;
    }
    // The same for bytes the caller fills at once (or a compressor writes
    // into): new bytes are left as they are.
    bool resize_uninit(size_t n) {
        if (!reserve(n)) return false;
        size_ = n;
        return true;
    }
    // Room for n bytes without moving (false when memory runs out).
    bool reserve(size_t n) {
        if (n <= cap_) return true;
        size_t cap = cap_ == 0 ? 64 : cap_;
        while (cap < n) cap = cap > (SIZE_MAX / 2) ? n : cap * 2;
        return set_cap(cap);
    }
    // Room for exactly n bytes or more: the capacity grows to n when it is smaller.
    bool reserve_exact(size_t n) { return n <= cap_ || set_cap(n); }
    uint8_t *data() { return p_; }
    const uint8_t *data() const { return p_; }
    size_t size() const { return size_; }
    uint8_t &operator[](size_t i) { return p_[i]; }

private:
    bool set_cap(size_t cap) {
        auto *p = static_cast<uint8_t *>(x_mem_realloc(p_, cap));
        if (p == nullptr) return false;
        p_ = p;
        cap_ = cap;
        return true;
    }

    uint8_t *p_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

// Reads the rest of an object (left bytes from the file's position) through
// one buffer: a few large reads instead of two per section. It never reads
// past the object, so once every byte is taken the position is just after
// it.
class ObjReader {
public:
    ObjReader(HANDLE_T h_file, uint64_t ui8_left) : h_(h_file), left_(ui8_left) {}
    // n bytes at *pp: inside the buffer (good until the next call), or in
    // *pt_spill when they do not fit the buffer. false when the object or
    // the file ends short, a read fails or memory runs out (*pb_mem).
    bool take(uint32_t n, const uint8_t **pp, Bytes *pt_spill, bool *pb_mem);
    // The same, copied to p.
    bool take_to(uint8_t *p, uint32_t n, bool *pb_mem);
    // Bytes of the object not taken yet.
    uint64_t left() const { return left_ + (end_ - at_); }

private:
    static constexpr uint32_t kCap = 65536;
    HANDLE_T h_;
    uint64_t left_;  // in the file, not read yet
    Bytes buf_;
    uint32_t at_ = 0;
    uint32_t end_ = 0;
};

// How a stored string or blob table is laid out: the width of an offset
// (2: 0xFFFF is a free identifier) and of an entry's length.
struct TableForm {
    uint32_t esz;
    uint32_t lenw;
};
constexpr TableForm kForm7{4, 2};
constexpr TableForm kFormOneByte{4, 1};    // version 6, and the blobs of 4 and 5
constexpr TableForm kFormShortOffs{2, 1};  // version 5 strings, the strings of 1 to 4
constexpr uint32_t kMaxTableIds = 16384;

TableForm table_form(uint8_t ui1_ver, uint8_t ui1_type);
// The serialised form of a string or blob table (A, B, the offset table,
// the data area), counts and offsets big-endian for files or in host order
// for images; empty when the table holds nothing.
int32_t table_payload(const MEM_BUF_T *pt_buf, bool b_big_endian, Bytes *pt_payload);
// An upper bound of a table's stored length with a section header.
size_t table_bound(const MEM_BUF_T *pt_buf);
// The room to reserve for a database's data part:
// exact when plain, a guess that leaves room for the largest section when
// compressed.
size_t part_room(const DbObj *pt_obj, bool b_compressed);
// The header of a table of the older versions: its whole length (8 + A + B)
// once A and B are sane for that form.
bool old_table_len(const uint8_t *p, TableForm t_form, uint64_t *pui8_len);
// A table in its stored form (A, B, offsets, data area; big-endian counts
// and offsets) into a new buffer (nullptr for an empty table); entries of
// one length byte are re-laid with two. Offsets and entries are checked
// against B: -16 for anything that does not fit, -2 without memory.
int32_t load_table(const uint8_t *p, uint32_t ui4_len, TableForm t_form, MEM_BUF_T **ppt_buf);

// The metadata length of a database: C + 4K + 10F + 22, in 64 bits (the
// stored field is 16 bits wide).
uint64_t metadata_len(const DbObj *pt_obj);

// The data part of a database (engine name and sections) with the CRC of
// its payloads (the object's CRC covers them alone, not the engine name and
// section headers), compressed with the database's engine (at ui1_level)
// when it opens. -17 for a fault of the caller's input (a union field
// without its tag or conversion), -2 without memory.
struct DataPart {
    Bytes bytes;
    uint32_t ui4_crc;      // of the payloads one after the other, run from 0
    uint64_t ui8_crc_len;  // their length
    uint8_t ui1_compressed;
    char s_engine[kEngineNameLen];
    // What the bytes were built from, so that a later write of the same
    // database can take them instead of building them again.
    bool b_built;
    uint8_t ui1_level;
    uint32_t ui4_version;
    DB_CONV_FCT_T pf_union;
    DB_PERSISTENT_WRITE_FCT_T pf_hook;
};
int32_t build_data_part(const DbObj *pt_obj, DB_CONV_FCT_T pf_union, uint8_t ui1_level, DataPart *pt_part);

// What is known of a data part without its bytes: its size, and the CRC of
// its payloads run from 0 with their length (see DataPart).
struct PartSum {
    uint32_t ui4_size;
    uint32_t ui4_crc;
    uint64_t ui8_crc_len;
};

// The CRC run on from ui4_crc over bytes whose CRC run from 0 is
// ui4_part_crc: what an object's CRC is after its payloads.
uint32_t crc32_append(uint32_t ui4_crc, uint32_t ui4_part_crc, uint64_t ui8_part_len);

// The size cache: the data part's size and payload CRC valid for this
// version, engine, level, conversion and hook, or false.
bool size_cache_get(DbObj *pt_obj, DB_CONV_FCT_T pf_union, uint8_t ui1_level, PartSum *pt_sum);
void size_cache_put(DbObj *pt_obj, DB_CONV_FCT_T pf_union, const DataPart &t_part);
void size_cache_clear(DbObj *pt_obj);

// The skip test at the file's position (which it leaves where it was):
// *pui1_need 0 when the object there is this database at this version and
// shape with this content (records, strings and blobs by the CRC, common
// data as pf_common converts it, byte for byte without), with *pui8_stored
// its size. The data part may be built on the way (*pb_built).
int32_t need_saving(DbObj *pt_obj, HANDLE_T h_file, DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common,
                    uint8_t ui1_level, DataPart *pt_part, bool *pb_built, uint8_t *pui1_need, uint64_t *pui8_stored);

// Writes the object at the file's position (the file locked for writing by
// the caller, the database read-locked). pt_ready: a data part built
// earlier for this database, taken when it still matches the version,
// conversion, hook and level; else nullptr.
int32_t write_object(DbObj *pt_obj, HANDLE_T h_file, DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common,
                     uint8_t ui1_level, DataPart *pt_ready);

}  // namespace tvmw::db::file

#endif  // TVMW_DATA_CDB_FILE_FMT_H
