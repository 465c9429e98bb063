// Memory images of a record database: one heap block for the same machine
// (host byte order, records as they are in memory, sections compressed with
// the database's engine when asked), and the load back. A load builds the
// new definition, record storage, tables and common data first and swaps
// them in only when the whole image checked: a failed load changes nothing.
#include <cstring>

#include "compress/zip_internal.h"
#include "data/cdb_file_fmt.h"
#include "x_cl.h"
#include "x_mem_buf.h"
#include "x_rwl.h"
#include "x_util.h"

namespace tvmw::db::image {
namespace {

using file::Bytes;

constexpr uint32_t kHeadLen = 24;
constexpr uint32_t kSectHead = 12;
constexpr uint32_t kEndLen = 12;
constexpr uint32_t kCrcLen = 4;
constexpr uint32_t kMaxPlain = 1u << 20;
constexpr uint32_t kIoBuf = file::kIoBufSize;

struct EngGuard {
    HANDLE_T h = NULL_HANDLE;
    ~EngGuard() {
        if (h != NULL_HANDLE) (void)x_cl_close(h);  // an engine handle always closes
    }
};

void open_engine(const DbObj *obj, EngGuard *eng) {
    char name[file::kEngineNameLen] = {};
    std::memcpy(name, obj->s_engine, file::kEngineNameLen - 1);
    if (x_cl_open_eng(name, nullptr, nullptr, &eng->h) != CLR_OK) eng->h = NULL_HANDLE;
}

// The engine of a dump; the zip engine's sections go through one deflate
// state (the same streams as one call each).
struct DumpEngine {
    HANDLE_T h;
    cl::ZipDeflater *pt_zip;
};

// Appends one section (nothing for an empty payload).
int32_t add_section(Bytes *img, const DumpEngine &eng, uint8_t type, const uint8_t *payload, uint32_t len) {
    if (len == 0) return DBR_OK;
    const HANDLE_T h_eng = eng.h;
    size_t at = img->size();
    size_t cap = h_eng != NULL_HANDLE ? static_cast<size_t>(len) + len / 8 + 128 : len;
    if (!img->resize_uninit(at + kSectHead + cap)) return DBR_OUT_OF_MEMORY;
    uint8_t *h = img->data() + at;
    size_t stored = len;
    if (h_eng != NULL_HANDLE) {
        const int32_t r = eng.pt_zip != nullptr
                              ? eng.pt_zip->compress(payload, len, h + kSectHead, &stored)
                              : x_cl_compress(h_eng, payload, len, CL_PARAM_TYPE_NONE, nullptr, h + kSectHead, &stored);
        if (r != CLR_OK || stored > cap) return DBR_FAIL;
        (void)img->resize(at + kSectHead + stored);  // shrinking always succeeds
    } else {
        std::memcpy(h + kSectHead, payload, len);
    }
    h[0] = 0;
    h[1] = h_eng != NULL_HANDLE ? 1 : 0;
    h[2] = type;
    h[3] = 0;
    store<uint32_t>(h + 4, static_cast<uint32_t>(stored));
    store<uint32_t>(h + 8, len);
    return DBR_OK;
}

// The string or blob table in host order.
int32_t add_table(Bytes *img, const DumpEngine &eng, uint8_t type, const MEM_BUF_T *buf) {
    Bytes payload;
    int32_t rc = file::table_payload(buf, false, &payload);
    if (rc == DBR_OK && payload.size() != 0) {
        rc = add_section(img, eng, type, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    return rc;
}

int32_t dump(const DbObj *obj, bool b_compress, Bytes *img) {
    const uint32_t k = obj->ui1_key_count;
    const uint32_t f = obj->ui1_field_count;
    if (k > kMaxKeys) return DBR_FAIL;
    const size_t head = kHeadLen + 4 * k + 8 * f + obj->ui2_common_len;
    if (!img->resize(head)) return DBR_OUT_OF_MEMORY;
    uint8_t *p = img->data();
    store<uint32_t>(p, obj->ui4_version);
    store<uint32_t>(p + 4, obj->ui2_rec_width);
    store<uint32_t>(p + 8, obj->ui2_max_recs);
    store<uint16_t>(p + 12, obj->ui2_rec_count);
    store<uint16_t>(p + 14, obj->ui2_common_len);
    p[16] = static_cast<uint8_t>(k);
    p[17] = static_cast<uint8_t>(f);
    // Bytes 18 and 19 stay zero (the resize cleared them).
    store<uint32_t>(p + 20, obj->pt_mem != nullptr ? obj->pt_mem->ui4_policy : 0);
    p += kHeadLen;
    for (uint32_t i = 0; i < k; ++i, p += 4) store<uint32_t>(p, obj->ae_keys[i]);
    for (uint32_t i = 0; i < f; ++i, p += 8) {
        store<uint32_t>(p, obj->pt_fields[i].e_field_type);
        store<uint16_t>(p + 4, obj->pt_fields[i].ui2_num_element);
    }
    if (obj->ui2_common_len != 0) std::memcpy(p, obj->pui1_common, obj->ui2_common_len);

    EngGuard guard;
    if (b_compress) open_engine(obj, &guard);
    cl::ZipDeflater zip;
    const DumpEngine eng{
        guard.h, guard.h != NULL_HANDLE && cl::is_zip_engine(guard.h) && zip.init(nullptr) == CLR_OK ? &zip : nullptr};
    const uint32_t width = obj->ui2_rec_width;
    // Room for the whole image at once (a hint: without that much memory
    // in one block it grows as it goes).
    const size_t plain = static_cast<size_t>(obj->ui2_rec_count) * width + file::table_bound(obj->pt_str) +
                         file::table_bound(obj->pt_blob);
    (void)img->reserve_exact(head + plain + plain / 8 + (plain / kIoBuf + 3) * (kSectHead + 128) + kEndLen + kCrcLen);
    if (obj->ui2_rec_count != 0 && obj->pt_mem != nullptr && width != 0) {
        const uint32_t per = width > kIoBuf ? 1 : kIoBuf / width;
        Bytes io;
        if (!io.resize(static_cast<size_t>(per) * width)) return DBR_OUT_OF_MEMORY;
        uint32_t in_buf = 0;
        uint32_t copied = 0;
        Cursor cur;
        mem_cursor_start(obj->pt_mem, &cur);
        uint8_t *rec = nullptr;
        while (mem_next_used(obj->pt_mem, &cur, &rec) == DBR_OK) {
            if (in_buf == per) {
                int32_t rc = add_section(img, eng, file::kSectRecords, io.data(), in_buf * width);
                if (rc != DBR_OK) return rc;
                in_buf = 0;
            }
            std::memcpy(io.data() + static_cast<size_t>(in_buf) * width, rec, width);
            ++in_buf;
            ++copied;
        }
        int32_t rc = add_section(img, eng, file::kSectRecords, io.data(), in_buf * width);
        if (rc != DBR_OK) return rc;
        if (copied != obj->ui2_rec_count) return DBR_FAIL;
    }
    int32_t rc = add_table(img, eng, file::kSectStrings, obj->pt_str);
    if (rc == DBR_OK) rc = add_table(img, eng, file::kSectBlobs, obj->pt_blob);
    if (rc != DBR_OK) return rc;
    size_t end = img->size();
    if (!img->resize(end + kEndLen + kCrcLen)) return DBR_OUT_OF_MEMORY;
    (*img)[end] = 1;
    uint32_t crc = x_crc32_gen(img->data(), end + kEndLen, 0xFFFFFFFFu);
    file::put32(img->data() + end + kEndLen, crc);
    return DBR_OK;
}

// What a load puts in place, built aside; the destructor frees whatever was
// not swapped in.
struct Staged {
    DB_FIELD_INFO_T *pt_fields = nullptr;
    uint16_t *pui2_offs = nullptr;
    uint16_t *pui2_widths = nullptr;
    MemMgr *pt_mem = nullptr;
    MEM_BUF_T *pt_str = nullptr;
    MEM_BUF_T *pt_blob = nullptr;
    uint8_t *pui1_common = nullptr;
    ~Staged() {
        x_mem_free(pt_fields);
        x_mem_free(pui2_offs);
        x_mem_free(pui2_widths);
        mem_delete(pt_mem);
        if (pt_str != nullptr) (void)x_mem_buf_free(pt_str);    // always 0
        if (pt_blob != nullptr) (void)x_mem_buf_free(pt_blob);  // always 0
        x_mem_free(pui1_common);
    }
};

// The image's header, checked.
struct Head {
    uint32_t ui4_width;
    uint32_t ui4_max;
    uint16_t ui2_count;
    uint16_t ui2_common;
    uint8_t ui1_keys;
    uint8_t ui1_fields;
    uint32_t ui4_policy;
    DB_FIELD_T ae_keys[kMaxKeys];
    const uint8_t *pui1_fields;  // 8 bytes each
    const uint8_t *pui1_common;
    size_t z_sections;  // offset of the first section
};

int32_t parse_head(const uint8_t *img, size_t size, Head *h) {
    if (size < kHeadLen + kEndLen + kCrcLen) return DBR_FAIL;
    h->ui4_width = load<uint32_t>(img + 4);
    h->ui4_max = load<uint32_t>(img + 8);
    h->ui2_count = load<uint16_t>(img + 12);
    h->ui2_common = load<uint16_t>(img + 14);
    h->ui1_keys = img[16];
    h->ui1_fields = img[17];
    h->ui4_policy = load<uint32_t>(img + 20);
    // A growable database's count may lie above its maximum (the slots of
    // one of its blocks); the sections must still hold every record.
    if (h->ui1_keys == 0 || h->ui1_keys > kMaxKeys || h->ui1_fields == 0 || h->ui4_max == 0 || h->ui4_max > 0xFFFFu ||
        h->ui4_policy > DB_MEM_POLICY_GROW || (h->ui2_count > h->ui4_max && h->ui4_policy != DB_MEM_POLICY_GROW) ||
        h->ui4_width == 0 || h->ui4_width > 0xFFFFu) {
        return DBR_FAIL;
    }
    const size_t need = kHeadLen + 4u * h->ui1_keys + 8u * h->ui1_fields + h->ui2_common;
    if (need > size - kEndLen - kCrcLen) return DBR_FAIL;
    for (uint32_t i = 0; i < h->ui1_keys; ++i) {
        h->ae_keys[i] = load<uint32_t>(img + kHeadLen + 4 * i);
        if (!kind_valid(h->ae_keys[i])) return DBR_FAIL;
    }
    h->pui1_fields = img + kHeadLen + 4u * h->ui1_keys;
    for (uint32_t i = 0; i < h->ui1_fields; ++i) {
        if (!kind_valid(load<uint32_t>(h->pui1_fields + 8 * i))) return DBR_FAIL;
    }
    h->pui1_common = h->pui1_fields + 8u * h->ui1_fields;
    h->z_sections = need;
    return DBR_OK;
}

bool same_definition(const DbObj *obj, const Head &h) {
    if (obj->ui1_key_count != h.ui1_keys || obj->ui1_field_count != h.ui1_fields) return false;
    for (uint32_t i = 0; i < h.ui1_keys; ++i) {
        if (obj->ae_keys[i] != h.ae_keys[i]) return false;
    }
    for (uint32_t i = 0; i < h.ui1_fields; ++i) {
        if (obj->pt_fields[i].e_field_type != load<uint32_t>(h.pui1_fields + 8 * i) ||
            obj->pt_fields[i].ui2_num_element != load<uint16_t>(h.pui1_fields + 8 * i + 4)) {
            return false;
        }
    }
    return true;
}

// The image's definition laid out afresh; its record width must be the
// image's.
int32_t stage_definition(const Head &h, Staged *st, uint16_t *pui2_width, bool *pb_str, bool *pb_blob) {
    DbObj tmp{};
    st->pt_fields = static_cast<DB_FIELD_INFO_T *>(x_mem_calloc(h.ui1_fields, sizeof(DB_FIELD_INFO_T)));
    st->pui2_offs = static_cast<uint16_t *>(x_mem_calloc(h.ui1_fields, sizeof(uint16_t)));
    st->pui2_widths = static_cast<uint16_t *>(x_mem_calloc(h.ui1_fields, sizeof(uint16_t)));
    if (st->pt_fields == nullptr || st->pui2_offs == nullptr || st->pui2_widths == nullptr) return DBR_OUT_OF_MEMORY;
    DB_FIELD_INFO_T fields[255];
    for (uint32_t i = 0; i < h.ui1_fields; ++i) {
        fields[i] =
            DB_FIELD_INFO_T{load<uint32_t>(h.pui1_fields + 8 * i), load<uint16_t>(h.pui1_fields + 8 * i + 4), 0};
    }
    tmp.pt_fields = st->pt_fields;
    tmp.pui2_offs = st->pui2_offs;
    tmp.pui2_widths = st->pui2_widths;
    int32_t rc = record_def_create(&tmp, h.ui1_fields, fields);
    // The empty tables it makes are not needed: the load makes its own.
    *pb_str = tmp.pt_str != nullptr;
    *pb_blob = tmp.pt_blob != nullptr;
    if (tmp.pt_str != nullptr) (void)x_mem_buf_free(tmp.pt_str);    // always 0
    if (tmp.pt_blob != nullptr) (void)x_mem_buf_free(tmp.pt_blob);  // always 0
    if (rc != DBR_OK) return rc == DBR_OUT_OF_MEMORY ? rc : DBR_FAIL;
    if (tmp.ui2_rec_width != h.ui4_width) return DBR_FAIL;
    *pui2_width = tmp.ui2_rec_width;
    return DBR_OK;
}

// A table section in host order into a new buffer, through the file
// reader's checks (which take big-endian counts and offsets).
int32_t stage_table(const uint8_t *body, uint32_t len, MEM_BUF_T **ppt_buf) {
    if (len < 8) return DBR_FAIL;
    uint32_t a = load<uint32_t>(body);
    uint32_t b = load<uint32_t>(body + 4);
    if (static_cast<uint64_t>(a) + b + 8 != len || a % 4 != 0) return DBR_FAIL;
    Bytes be;
    if (!be.resize(len)) return DBR_OUT_OF_MEMORY;
    file::put32(be.data(), a);
    file::put32(be.data() + 4, b);
    for (uint32_t i = 0; i < a / 4; ++i) file::put32(be.data() + 8 + 4 * i, load<uint32_t>(body + 8 + 4 * i));
    if (b != 0) std::memcpy(be.data() + 8 + a, body + 8 + a, b);
    int32_t rc = file::load_table(be.data(), len, file::kForm7, ppt_buf);
    return rc == DBR_OUT_OF_MEMORY ? rc : (rc == DBR_OK ? DBR_OK : DBR_FAIL);
}

int32_t load_image(DbObj *obj, const uint8_t *img, size_t size, bool b_strict) {
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzing builds leave the CRC out, so that the checks behind it are reached.
    if (size < kCrcLen || x_crc32_gen(img, size, 0xFFFFFFFFu) != 0) {
        if ((cdb_get_dbg_level() & DBG_LEVEL_ERROR) != 0) (void)x_dbg_stmt("{CDB} Load Error: CRC failed.\n");
        return DBR_FAIL;
    }
#endif
    Head h{};
    int32_t rc = parse_head(img, size, &h);
    if (rc != DBR_OK) return rc;
    const bool same = same_definition(obj, h);
    if (same && obj->ui2_rec_width != h.ui4_width) return DBR_FAIL;
    if (!same && b_strict) {
        if ((cdb_get_dbg_level() & DBG_LEVEL_ERROR) != 0) {
            (void)x_dbg_stmt("{CDB} Load Error: CDB metadata not the same as given one.\n");
        }
        return DBR_FAIL;
    }
    Staged st;
    uint16_t width = obj->ui2_rec_width;
    bool has_str = obj->pt_str != nullptr;
    bool has_blob = obj->pt_blob != nullptr;
    if (!same) {
        rc = stage_definition(h, &st, &width, &has_str, &has_blob);
        if (rc != DBR_OK) return rc;
    }
    // A manager of the database's shape when it matches the image's, else
    // one of the image's maximum count: either way a new one, swapped in.
    rc = mem_mgr_init(&st.pt_mem, width, h.ui4_max, h.ui4_policy);
    if (rc != DBR_OK) return rc == DBR_FAIL ? DBR_FAIL : DBR_OUT_OF_MEMORY;
    if (h.ui2_common != 0) {
        st.pui1_common = static_cast<uint8_t *>(x_mem_alloc(h.ui2_common));
        if (st.pui1_common == nullptr) return DBR_OUT_OF_MEMORY;
        std::memcpy(st.pui1_common, h.pui1_common, h.ui2_common);
    }
    EngGuard eng;
    open_engine(obj, &eng);
    Bytes plain;
    size_t at = h.z_sections;
    const size_t sect_end = size - kEndLen - kCrcLen;
    uint32_t loaded = 0;
    bool seen_str = false;
    bool seen_blob = false;
    while (at < sect_end && img[at] == 0) {
        if (sect_end - at < kSectHead) return DBR_FAIL;
        const uint8_t *s = img + at;
        const uint8_t comp = s[1];
        const uint8_t type = s[2];
        const uint32_t stored = load<uint32_t>(s + 4);
        const uint32_t len = load<uint32_t>(s + 8);
        at += kSectHead;
        if (comp > 1 || s[3] != 0 || stored > sect_end - at || len > kMaxPlain || (comp == 0 && stored != len)) {
            return DBR_FAIL;
        }
        const uint8_t *body = img + at;
        at += stored;
        if (comp == 1) {
            if (eng.h == NULL_HANDLE || !plain.resize(len)) return eng.h == NULL_HANDLE ? DBR_FAIL : DBR_OUT_OF_MEMORY;
            size_t out = len;
            if (len != 0 && (x_cl_decompress(eng.h, body, stored, 0, CL_PARAM_TYPE_NONE, nullptr, plain.data(), &out,
                                             nullptr) != CLR_OK ||
                             out != len)) {
                return DBR_FAIL;
            }
            body = plain.data();
        }
        if (type == file::kSectRecords) {
            if (len % width != 0 || len / width > static_cast<uint32_t>(h.ui2_count) - loaded) return DBR_FAIL;
            for (uint32_t r = 0; r < len / width; ++r) {
                uint8_t *slot = nullptr;
                if (mem_get_free_slot(st.pt_mem, &slot) != DBR_OK || slot == nullptr) return DBR_OUT_OF_MEMORY;
                std::memcpy(slot, body + static_cast<size_t>(r) * width, width);
            }
            loaded += len / width;
            continue;
        }
        if (type != file::kSectStrings && type != file::kSectBlobs) return DBR_FAIL;
        bool &seen = type == file::kSectStrings ? seen_str : seen_blob;
        if (seen) return DBR_FAIL;
        seen = true;
        MEM_BUF_T **slot = type == file::kSectStrings ? &st.pt_str : &st.pt_blob;
        rc = stage_table(body, len, slot);
        if (rc != DBR_OK) return rc;
    }
    if (at != sect_end || img[at] != 1 || loaded != h.ui2_count) return DBR_FAIL;
    // Tables the image has no section for start empty.
    if (has_str && st.pt_str == nullptr && x_str_buf_create(0, 0, &st.pt_str) != 0) return DBR_OUT_OF_MEMORY;
    if (has_blob && st.pt_blob == nullptr && x_mem_buf_create(0, 0, &st.pt_blob) != 0) return DBR_OUT_OF_MEMORY;

    // Everything checked and built: swap it in.
    if (!same) {
        std::swap(obj->pt_fields, st.pt_fields);
        std::swap(obj->pui2_offs, st.pui2_offs);
        std::swap(obj->pui2_widths, st.pui2_widths);
        obj->ui1_field_count = h.ui1_fields;
        obj->ui1_key_count = h.ui1_keys;
        for (uint32_t i = 0; i < kMaxKeys; ++i) obj->ae_keys[i] = i < h.ui1_keys ? h.ae_keys[i] : 0;
        obj->ui2_rec_width = width;
    }
    std::swap(obj->pt_mem, st.pt_mem);
    std::swap(obj->pt_str, st.pt_str);
    std::swap(obj->pt_blob, st.pt_blob);
    std::swap(obj->pui1_common, st.pui1_common);
    obj->ui2_common_len = h.ui2_common;
    obj->ui2_max_recs = static_cast<uint16_t>(h.ui4_max);
    obj->ui2_deleted = obj->ui2_rec_count;
    obj->ui2_added = h.ui2_count;
    obj->ui2_rec_count = h.ui2_count;
    version_advance(obj);
    return DBR_OK;
}

}  // namespace
}  // namespace tvmw::db::image

using namespace tvmw::db;

extern "C" int32_t db_serialize(void *pv_db_obj, uint8_t ui1_compress, void **ppv_image, uint32_t *pui4_size) {
    if (ppv_image == nullptr || pui4_size == nullptr) return DBR_INV_ARG;
    *ppv_image = nullptr;
    *pui4_size = 0;
    if (pv_db_obj == nullptr) return DBR_INV_ARG;
    file::Bytes img;
    int32_t rc = image::dump(static_cast<const DbObj *>(pv_db_obj), ui1_compress != 0, &img);
    if (rc == DBR_OK && img.size() > 0xFFFFFFFFu) rc = DBR_OUT_OF_MEMORY;
    if (rc != DBR_OK) return rc;
    // The caller frees the image with x_mem_free: a block of exactly its size.
    void *out = x_mem_alloc(img.size());
    if (out == nullptr) return DBR_OUT_OF_MEMORY;
    std::memcpy(out, img.data(), img.size());
    *ppv_image = out;
    *pui4_size = static_cast<uint32_t>(img.size());
    return DBR_OK;
}

extern "C" int32_t db_deserialize(void *pv_db_obj, const void *pv_image, uint32_t ui4_size, uint8_t ui1_strict) {
    if (pv_db_obj == nullptr || pv_image == nullptr) return DBR_INV_ARG;
    return image::load_image(static_cast<DbObj *>(pv_db_obj), static_cast<const uint8_t *>(pv_image), ui4_size,
                             ui1_strict != 0);
}

extern "C" int32_t db_dump_to_mem(HANDLE_T h_client, uint8_t ui1_compress, void **ppv_image, uint32_t *pui4_size) {
    if (ppv_image == nullptr || pui4_size == nullptr) return DBR_INV_ARG;
    *ppv_image = nullptr;
    *pui4_size = 0;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ReadLock lock(ref.obj());
    if (!lock.ok()) return lock.code();
    return db_serialize(ref.obj(), ui1_compress, ppv_image, pui4_size);
}

extern "C" int32_t db_load_from_mem(HANDLE_T h_client, const void *pv_image, uint32_t ui4_size) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    // The lock itself, not db_write_lock: no owner and no notification.
    const int32_t r_lock = take_write_lock(ref.obj()->h_rwl);
    if (r_lock != DBR_OK) return r_lock;
    int32_t rc = db_deserialize(ref.obj(), pv_image, ui4_size, 1);
    if (rwl_release_lock(ref.obj()->h_rwl) != RWLR_OK) cdb_fatal("cdb_image", __LINE__, ABORT_KIND_LOCK, 0x40);
    return rc;
}
