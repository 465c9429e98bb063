// Writing a record database as one file object at the file's position:
// header, metadata, data part, CRC and end magic; skipped when the object
// already there has the same version, shape and content.
#include <atomic>
#include <cstring>

#include "data/cdb_file_fmt.h"
#include "x_fm.h"
#include "x_util.h"

namespace tvmw::db::file {
namespace {

std::atomic<uint16_t> g_dbg_level{DBG_LEVEL_ERROR};

void err(const char *ps_msg) {
    if ((g_dbg_level.load(std::memory_order_relaxed) & DBG_LEVEL_ERROR) != 0) (void)x_dbg_stmt("%s", ps_msg);
}

int32_t seek(HANDLE_T h_file, int64_t i8_off, uint8_t ui1_whence) {
    uint64_t pos = 0;
    return x_fm_lseek(h_file, i8_off, ui1_whence, &pos);
}

bool read_exact(HANDLE_T h_file, uint8_t *p, uint32_t n) {
    uint32_t got = 0;
    return x_fm_read(h_file, p, n, &got) == FMR_OK && got == n;
}

bool write_exact(HANDLE_T h_file, const uint8_t *p, size_t n) {
    while (n != 0) {
        uint32_t chunk = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
        uint32_t done = 0;
        if (x_fm_write(h_file, p, chunk, &done) != FMR_OK || done != chunk) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

// What the stored object at the position says, for the skip test.
struct Stored {
    uint8_t aui1_head[kHeaderLen];
    uint8_t ui1_meta_version;
    Bytes meta;
    uint32_t ui4_data_size;
    uint32_t ui4_crc;
};

// Reads the header and metadata at the position and checks the end magic
// behind the data part; the position is left where it was. false: no
// valid object there.
bool peek_stored(HANDLE_T h_file, Stored *pt_st) {
    uint8_t *head = pt_st->aui1_head;
    if (!read_exact(h_file, head, kHeaderLen)) return false;
    uint32_t magic = get32(head);
    if (magic != kMagicA && magic != kMagicB) return false;
    pt_st->ui1_meta_version = head[4];
    uint16_t len = get16(head + 5);
    if (pt_st->ui1_meta_version != kMetaVersion || len < 4) return false;
    if (!pt_st->meta.resize(len)) return false;
    if (!read_exact(h_file, pt_st->meta.data(), len)) return false;
    pt_st->ui4_data_size = get32(pt_st->meta.data() + len - 4);
    uint8_t tail[kTrailerLen];
    if (seek(h_file, pt_st->ui4_data_size, FM_SEEK_CUR) != FMR_OK) return false;
    if (!read_exact(h_file, tail, kTrailerLen)) return false;
    pt_st->ui4_crc = get32(tail);
    return get32(tail + 4) == ~magic;
}

// The database's metadata of version 7, D included, at m (metadata_len bytes).
void make_metadata(const DbObj *obj, DB_COMMON_CONV_FCT_T pf_common, uint32_t ui4_data_size, uint8_t *m) {
    uint8_t *p = m;
    put32(p, obj->ui4_version);
    p += 4;
    *p++ = obj->ui1_key_count;
    for (uint32_t i = 0; i < obj->ui1_key_count; ++i, p += 4) put32(p, obj->ae_keys[i]);
    *p++ = obj->ui1_field_count;
    const uint32_t f = obj->ui1_field_count;
    for (uint32_t i = 0; i < f; ++i) put32(p + 4 * i, obj->pt_fields[i].e_field_type);
    p += 4 * f;
    for (uint32_t i = 0; i < f; ++i) put16(p + 2 * i, obj->pt_fields[i].ui2_num_element);
    p += 2 * f;
    for (uint32_t i = 0; i < f; ++i) put16(p + 2 * i, obj->pui2_offs[i]);
    p += 2 * f;
    for (uint32_t i = 0; i < f; ++i) put16(p + 2 * i, obj->pui2_widths[i]);
    p += 2 * f;
    put16(p, obj->ui2_max_recs);
    put16(p + 2, obj->ui2_rec_count);
    put16(p + 4, obj->ui2_rec_width);
    put32(p + 6, obj->pt_mem != nullptr ? obj->pt_mem->ui4_policy : 0);
    put16(p + 10, obj->ui2_common_len);
    p += 12;
    if (obj->ui2_common_len != 0 && obj->pui1_common != nullptr) {
        if (pf_common != nullptr) {
            pf_common(obj->pui1_common, obj->ui2_common_len, p);
        } else {
            std::memcpy(p, obj->pui1_common, obj->ui2_common_len);
        }
    }
    p += obj->ui2_common_len;
    put32(p, ui4_data_size);
}

// The skip test: the stored object is of version 7 and describes this
// database at this version, with this data size and content. Versions
// start at 1 in every database, so another database (or this one built
// anew) may reach the stored version with other records: the records,
// strings and blobs are compared by the CRC the object would get, the
// common data byte for byte as the conversion makes it.
bool same_object(const DbObj *obj, const Stored &st, DB_COMMON_CONV_FCT_T pf_common, const PartSum &sum) {
    if (st.ui1_meta_version != kMetaVersion || st.meta.size() != metadata_len(obj)) return false;
    Bytes mine;
    if (!mine.resize(st.meta.size())) return false;
    make_metadata(obj, pf_common, sum.ui4_size, mine.data());
    // Everything up to D; D itself with its message.
    const size_t d_at = mine.size() - 4;
    if (std::memcmp(mine.data(), st.meta.data(), d_at) != 0) return false;
    if (sum.ui4_size != st.ui4_data_size) {
        if ((g_dbg_level.load(std::memory_order_relaxed) & DBG_LEVEL_ERROR) != 0) {
            (void)x_dbg_stmt("{CDB} object size in memory [%d bytes] differs from object size in file [%d bytes]\n",
                             static_cast<int>(sum.ui4_size), static_cast<int>(st.ui4_data_size));
        }
        return false;
    }
    // Header and metadata are the stored ones (equal to ours but for the
    // magic, which a skipped save keeps).
    uint32_t crc = x_crc32_gen(st.aui1_head, kHeaderLen, 0xFFFFFFFFu);
    crc = x_crc32_gen(st.meta.data(), st.meta.size(), crc);
    return crc32_append(crc, sum.ui4_crc, sum.ui8_crc_len) == st.ui4_crc;
}

// What the data part is now: from the cache, else built (and cached).
int32_t data_sum(DbObj *obj, DB_CONV_FCT_T pf_union, uint8_t ui1_level, DataPart *pt_part, bool *pb_built,
                 PartSum *pt_sum) {
    *pb_built = false;
    if (size_cache_get(obj, pf_union, ui1_level, pt_sum)) return DBR_OK;
    int32_t rc = build_data_part(obj, pf_union, ui1_level, pt_part);
    if (rc != DBR_OK) return rc;
    size_cache_put(obj, pf_union, *pt_part);
    *pb_built = true;
    *pt_sum = PartSum{static_cast<uint32_t>(pt_part->bytes.size()), pt_part->ui4_crc, pt_part->ui8_crc_len};
    return DBR_OK;
}

}  // namespace

int32_t write_object(DbObj *obj, HANDLE_T h_file, DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common,
                     uint8_t ui1_level, DataPart *pt_ready) {
    // The caller must hold the file's write lock: its input, so a result.
    uint8_t grabbed = 0;
    if (x_fm_grabbed(h_file, FM_LOCK_WRITE, &grabbed) != FMR_OK || grabbed == 0) return DBR_FILE_WRITE;
    // The stored metadata length is 16 bits wide: refuse what would wrap it.
    if (metadata_len(obj) > 0xFFFFu) return DBR_FILE_WRITE;
    DataPart own{};
    const bool ready = pt_ready != nullptr && pt_ready->b_built && pt_ready->ui1_level == ui1_level &&
                       pt_ready->ui4_version == obj->ui4_version && pt_ready->pf_union == pf_union &&
                       pt_ready->pf_hook == obj->pf_persist;
    DataPart &part = ready ? *pt_ready : own;
    bool built = ready;
    uint8_t need = 0;
    uint64_t stored = 0;
    int32_t rc = need_saving(obj, h_file, pf_union, pf_common, ui1_level, ready ? &own : &part, &built, &need, &stored);
    built = built || ready;
    if (rc != DBR_OK) {
        err("{CDB} Error: [db_write_cdb_to_file] can not determine the status of file for write ops\n");
        return DBR_FILE_WRITE;
    }
    if (need == 0) {
        if (seek(h_file, static_cast<int64_t>(stored), FM_SEEK_CUR) != FMR_OK) return DBR_FILE_WRITE;
        return DBR_OK;
    }
    if (!built) {
        PartSum cached{};
        bool had = size_cache_get(obj, pf_union, ui1_level, &cached);
        rc = build_data_part(obj, pf_union, ui1_level, &part);
        if (rc != DBR_OK) return DBR_FILE_WRITE;
        // A conversion whose output changed since it was measured: the
        // cached size is wrong for it.
        if (had && cached.ui4_size != part.bytes.size()) {
            size_cache_clear(obj);
            return DBR_FILE_WRITE;
        }
        size_cache_put(obj, pf_union, part);
    }
    uint64_t pos = 0;
    if (x_fm_lseek(h_file, 0, FM_SEEK_CUR, &pos) != FMR_OK) return DBR_FILE_WRITE;
    uint8_t old[4] = {};
    uint32_t got = 0;
    int32_t r = x_fm_read(h_file, old, 4, &got);
    uint32_t magic = kMagicA;
    // End of file, or a file that ends within the 4 bytes (a save cut short
    // left it), holds no magic.
    if (r != FMR_OK && r != FMR_EOF) return DBR_FILE_WRITE;
    if (r == FMR_OK && got == 4) {
        uint32_t was = get32(old);
        if (was == kMagicA || was == kMagicB) magic = ~was;
    }
    if (seek(h_file, static_cast<int64_t>(pos), FM_SEEK_BGN) != FMR_OK) return DBR_FILE_WRITE;
    Bytes head;
    size_t meta_len = static_cast<size_t>(metadata_len(obj));
    if (!head.resize(kHeaderLen + meta_len)) return DBR_FILE_WRITE;
    put32(head.data(), magic);
    head[4] = kMetaVersion;
    put16(head.data() + 5, static_cast<uint16_t>(meta_len));
    make_metadata(obj, pf_common, static_cast<uint32_t>(part.bytes.size()), head.data() + kHeaderLen);
    uint32_t crc = x_crc32_gen(head.data(), head.size(), 0xFFFFFFFFu);
    crc = crc32_append(crc, part.ui4_crc, part.ui8_crc_len);
    uint8_t tail[kTrailerLen];
    put32(tail, crc);
    put32(tail + 4, ~magic);
    if (!write_exact(h_file, head.data(), head.size()) || !write_exact(h_file, part.bytes.data(), part.bytes.size()) ||
        !write_exact(h_file, tail, kTrailerLen)) {
        return DBR_FILE_WRITE;
    }
    return DBR_OK;
}

int32_t need_saving(DbObj *obj, HANDLE_T h_file, DB_CONV_FCT_T pf_union, DB_COMMON_CONV_FCT_T pf_common,
                    uint8_t ui1_level, DataPart *pt_part, bool *pb_built, uint8_t *pui1_need, uint64_t *pui8_stored) {
    *pui1_need = 0;
    *pb_built = false;
    uint64_t pos = 0;
    if (x_fm_lseek(h_file, 0, FM_SEEK_CUR, &pos) != FMR_OK) return DBR_FILE_WRITE;
    Stored st{};
    bool valid = peek_stored(h_file, &st);
    if (seek(h_file, static_cast<int64_t>(pos), FM_SEEK_BGN) != FMR_OK) return DBR_FILE_WRITE;
    if (!valid) {
        *pui1_need = 1;
        return DBR_OK;
    }
    PartSum sum{};
    int32_t rc = data_sum(obj, pf_union, ui1_level, pt_part, pb_built, &sum);
    if (rc != DBR_OK) return rc == DBR_OUT_OF_MEMORY ? DBR_FILE_WRITE : rc;
    *pui1_need = same_object(obj, st, pf_common, sum) ? 0 : 1;
    *pui8_stored = metadata_len(obj) + st.ui4_data_size + 15;
    return DBR_OK;
}

}  // namespace tvmw::db::file

using namespace tvmw::db;

extern "C" int32_t db_save_to_file(HANDLE_T h_client, HANDLE_T h_file, DB_CONV_FCT_T pf_union,
                                   DB_COMMON_CONV_FCT_T pf_common) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ReadLock lock(ref.obj());
    if (!lock.ok()) return lock.code();
    return file::write_object(ref.obj(), h_file, pf_union, pf_common, file::kEngineLevel, nullptr);
}

extern "C" int32_t db_is_save_to_file_needed(HANDLE_T h_client, HANDLE_T h_file, DB_CONV_FCT_T pf_union,
                                             void * /*pv_reserved*/, uint8_t *pui1_needed) {
    if (pui1_needed == nullptr) return DBR_INV_ARG;
    *pui1_needed = 0;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ReadLock lock(ref.obj());
    if (!lock.ok()) return lock.code();
    file::DataPart part{};
    bool built = false;
    uint64_t stored = 0;
    // No common-data conversion is given here: the common data is compared
    // as it is in memory (a converted one looks changed, and the save,
    // which has the conversion, decides).
    return file::need_saving(ref.obj(), h_file, pf_union, nullptr, file::kEngineLevel, &part, &built, pui1_needed,
                             &stored);
}

extern "C" int32_t db_get_persistent_size(HANDLE_T h_client, DB_CONV_FCT_T pf_union, uint32_t *pui4_size,
                                          uint32_t *pui4_version) {
    if (pui4_size == nullptr || pui4_version == nullptr) return DBR_INV_ARG;
    *pui4_size = 0;
    *pui4_version = 0;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ReadLock lock(ref.obj());
    if (!lock.ok()) return lock.code();
    file::DataPart part{};
    bool built = false;
    file::PartSum sum{};
    // A measurement that fails gives size 0.
    if (file::data_sum(ref.obj(), pf_union, file::kEngineLevel, &part, &built, &sum) == DBR_OK) {
        *pui4_size = static_cast<uint32_t>(file::metadata_len(ref.obj()) + sum.ui4_size + 15);
    }
    *pui4_version = ref.obj()->ui4_version;
    return DBR_OK;
}

extern "C" int32_t db_clear_data_sect_sz_info(HANDLE_T h_client) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    file::size_cache_clear(ref.obj());
    return DBR_OK;
}

extern "C" uint16_t cdb_get_dbg_level(void) { return file::g_dbg_level.load(std::memory_order_relaxed); }

extern "C" uint16_t cdb_set_dbg_level(uint16_t ui2_level) {
    file::g_dbg_level.store(ui2_level, std::memory_order_relaxed);
    return ui2_level;
}
