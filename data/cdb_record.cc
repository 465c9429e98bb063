// Record definition and field access: fields packed in definition order
// without alignment, copied byte by byte; strings and blobs live in the
// database's string and memory buffers and the record holds their 16-bit ids.
#include <cmath>
#include <cstring>

#include "data/cdb_internal.h"
#include "x_dbg.h"
#include "x_mem.h"

namespace tvmw::db {

namespace {

uint16_t read_u16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write_u16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// True when field i of the record differs from the new value.
bool field_differs(const DbObj *pt_obj, const uint8_t *pui1_rec, int32_t i, const void *pv_value,
                   const uint16_t *pui2_len) {
    const uint32_t k = kind_num(pt_obj->pt_fields[i].e_field_type);
    const uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
    if (k == kKindString) {
        return x_str_buf_cmp_string(pt_obj->pt_str, read_u16(field), static_cast<const char *>(pv_value)) != 0;
    }
    if (k == kKindBlob) {
        if (pui2_len == nullptr) return true;
        return x_mem_buf_cmp_object(pt_obj->pt_blob, read_u16(field), pv_value, *pui2_len) != 0;
    }
    return std::memcmp(field, pv_value, pt_obj->pui2_widths[i]) != 0;
}

// What one write or update is given, entry by entry in the caller's order:
// with types, the field of each type; without, every field in definition
// order.
struct Input {
    uint32_t ui4_count;
    const DB_FIELD_T *pe_types;
    const void *const *ppv_values;
    const uint16_t *pui2_lens;
    int32_t index(const DbObj *pt_obj, uint32_t e) const {
        return pe_types != nullptr ? field_index(pt_obj, pe_types[e]) : static_cast<int32_t>(e);
    }
    const uint16_t *len(uint32_t e) const { return pui2_lens != nullptr ? &pui2_lens[e] : nullptr; }
};

// The store that keeps entry e's value, or null for a value kept in the
// record (a blob is stored only with its length).
MEM_BUF_T **store_of(DbObj *pt_obj, const Input &in, uint32_t e) {
    const uint32_t k = kind_num(pt_obj->pt_fields[in.index(pt_obj, e)].e_field_type);
    if (k == kKindString) return &pt_obj->pt_str;
    if (k == kKindBlob && in.pui2_lens != nullptr) return &pt_obj->pt_blob;
    return nullptr;
}

// Stores entry e's string (b_string) or blob in buf (id 0 for a null or
// empty value); false when the store cannot take it.
bool put_object(MEM_BUF_T *buf, bool b_string, const Input &in, uint32_t e, uint16_t *pui2_id) {
    *pui2_id = 0;
    const int32_t r = b_string ? x_str_buf_write_string(buf, static_cast<const char *>(in.ppv_values[e]), pui2_id)
                               : x_mem_buf_write_object(buf, in.ppv_values[e], *in.len(e), pui2_id);
    return r == MEM_BUFR_OK;
}

// The new strings and blobs of a write are stored before anything else
// changes, beside the old ones; the record takes them only when all are
// in. A store without room for them answers false and is as it was.
bool store_beside(DbObj *pt_obj, const Input &in, uint16_t *pui2_ids) {
    for (uint32_t e = 0; e < in.ui4_count; ++e) {
        MEM_BUF_T **store = store_of(pt_obj, in, e);
        pui2_ids[e] = 0;
        if (store == nullptr || put_object(*store, store == &pt_obj->pt_str, in, e, &pui2_ids[e])) continue;
        for (uint32_t d = 0; d < e; ++d) {
            MEM_BUF_T **s = store_of(pt_obj, in, d);
            if (s != nullptr) (void)x_mem_buf_del_object(*s, pui2_ids[d]);  // 0 and free ids do nothing
        }
        return false;
    }
    return true;
}

// A store near its limit may take the new objects only once the record's
// old ones are gone: the replacement runs as the record would see it, on
// copies of the stores, which take the originals' place when every object
// is in. False (the stores as they were) when even then one does not fit,
// or there is no memory for the copies.
bool replace_in_copies(DbObj *pt_obj, const uint8_t *pui1_rec, const Input &in, uint16_t *pui2_ids) {
    MEM_BUF_T *copies[2] = {nullptr, nullptr};  // of the string store, of the blob store
    uint16_t cur[255];                          // each field's id as the entries so far leave it
    for (uint32_t i = 0; i < pt_obj->ui1_field_count; ++i) cur[i] = read_u16(pui1_rec + pt_obj->pui2_offs[i]);
    bool ok = true;
    for (uint32_t e = 0; ok && e < in.ui4_count; ++e) {
        MEM_BUF_T **store = store_of(pt_obj, in, e);
        pui2_ids[e] = 0;
        if (store == nullptr) continue;
        const bool b_string = store == &pt_obj->pt_str;
        MEM_BUF_T *&copy = copies[b_string ? 0 : 1];
        if (copy == nullptr) copy = x_mem_buf_dup(*store);
        const int32_t i = in.index(pt_obj, e);
        ok = copy != nullptr;
        if (ok) (void)x_mem_buf_del_object(copy, cur[i]);  // 0 and free ids do nothing
        ok = ok && put_object(copy, b_string, in, e, &pui2_ids[e]);
        cur[i] = pui2_ids[e];
    }
    MEM_BUF_T **stores[2] = {&pt_obj->pt_str, &pt_obj->pt_blob};
    for (int b = 0; b < 2; ++b) {
        if (copies[b] == nullptr) continue;
        if (ok) std::swap(*stores[b], copies[b]);
        (void)x_mem_buf_free(copies[b]);  // always 0
    }
    return ok;
}

// Stores the strings and blobs of a write (above); -2 when they do not fit
// or memory runs out, with nothing changed. *pb_in_place: the record's old
// objects are still in the stores (freed when the record takes the new).
int32_t store_objects(DbObj *pt_obj, const uint8_t *pui1_rec, const Input &in, uint16_t *pui2_ids, bool *pb_in_place) {
    *pb_in_place = true;
    if (store_beside(pt_obj, in, pui2_ids)) return DBR_OK;
    bool had_old = false;
    for (uint32_t e = 0; pui1_rec != nullptr && e < in.ui4_count && !had_old; ++e) {
        had_old =
            store_of(pt_obj, in, e) != nullptr && read_u16(pui1_rec + pt_obj->pui2_offs[in.index(pt_obj, e)]) != 0;
    }
    if (!had_old || !replace_in_copies(pt_obj, pui1_rec, in, pui2_ids)) return DBR_OUT_OF_MEMORY;
    *pb_in_place = false;
    return DBR_OK;
}

// The record takes the entries' values: the stored objects' ids (freeing
// the old objects when they are still in the stores) and the other fields'
// bytes. b_update: a blob without length passes silently, else it prints
// the missing-length message.
void take_values(DbObj *pt_obj, uint8_t *pui1_rec, const Input &in, const uint16_t *pui2_ids, bool b_in_place,
                 bool b_update) {
    for (uint32_t e = 0; e < in.ui4_count; ++e) {
        const int32_t i = in.index(pt_obj, e);
        uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
        MEM_BUF_T **store = store_of(pt_obj, in, e);
        if (store != nullptr) {
            // A field given twice frees the object its first entry stored.
            if (b_in_place) (void)x_mem_buf_del_object(*store, read_u16(field));  // 0 and free ids do nothing
            write_u16(field, pui2_ids[e]);
            continue;
        }
        if (kind_num(pt_obj->pt_fields[i].e_field_type) == kKindBlob) {
            if (!b_update) x_dbg_stmt("{CDB} Data length in the user provided buffer missing.\n");
            continue;
        }
        const uint16_t w = pt_obj->pui2_widths[i];
        const uint16_t *len = in.len(e);
        const uint16_t n = len != nullptr && *len < w ? *len : w;
        if (n != 0) std::memcpy(field, in.ppv_values[e], n);
    }
}

}  // namespace

int32_t record_def_create(DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_INFO_T *pt_fields) {
    uint32_t ui4_off = 0;
    bool b_str = false;
    bool b_blob = false;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        DB_FIELD_INFO_T f = pt_fields[i];
        const KindInfo &ki = kind_of(f.e_field_type);
        if (ki.ui1_width == 0) return DBR_INV_ARG;
        const uint32_t k = kind_num(f.e_field_type);
        if (!ki.b_array && k != kKindUnion && k != kKindString && k != kKindBlob) f.ui2_num_element = 1;
        const uint64_t ui8_width =
            ki.b_array || k == kKindUnion ? static_cast<uint64_t>(ki.ui1_width) * f.ui2_num_element : ki.ui1_width;
        if (ui8_width > UINT16_MAX || ui4_off > UINT16_MAX) return DBR_INV_ARG;
        pt_obj->pt_fields[i] = f;
        pt_obj->pui2_offs[i] = static_cast<uint16_t>(ui4_off);
        pt_obj->pui2_widths[i] = static_cast<uint16_t>(ui8_width);
        ui4_off += static_cast<uint32_t>(ui8_width);
        b_str = b_str || k == kKindString;
        b_blob = b_blob || k == kKindBlob;
    }
    if (ui1_count != 0 && (ui4_off == 0 || ui4_off > UINT16_MAX)) return DBR_INV_ARG;
    pt_obj->ui1_field_count = ui1_count;
    pt_obj->ui2_rec_width = static_cast<uint16_t>(ui4_off);
    if (b_str && x_str_buf_create(0, 0, &pt_obj->pt_str) != 0) return DBR_OUT_OF_MEMORY;
    if (b_blob && x_mem_buf_create(0, 0, &pt_obj->pt_blob) != 0) return DBR_OUT_OF_MEMORY;
    return DBR_OK;
}

int32_t field_index(const DbObj *pt_obj, DB_FIELD_T e_type) {
    for (int32_t i = 0; i < pt_obj->ui1_field_count; ++i) {
        if (pt_obj->pt_fields[i].e_field_type == e_type) return i;
    }
    return -1;
}

int32_t field_offset_width(const DbObj *pt_obj, DB_FIELD_T e_type, uint16_t *pui2_off, uint16_t *pui2_width) {
    const int32_t i = field_index(pt_obj, e_type);
    if (i < 0) return DBR_FAIL;
    *pui2_off = pt_obj->pui2_offs[i];
    *pui2_width = pt_obj->pui2_widths[i];
    return DBR_OK;
}

bool union_tag_value(const DbObj *pt_obj, const uint8_t *pui1_rec, DB_FIELD_T e_union, uint32_t *pui4_value) {
    for (int32_t i = 1; i < pt_obj->ui1_field_count; ++i) {
        if (pt_obj->pt_fields[i].e_field_type != e_union) continue;
        if (kind_num(pt_obj->pt_fields[i - 1].e_field_type) != kKindUnionTag) return false;
        std::memcpy(pui4_value, pui1_rec + pt_obj->pui2_offs[i - 1], sizeof *pui4_value);
        return true;
    }
    return false;
}

int32_t copy_field_values(const DbObj *pt_obj, const uint8_t *pui1_rec, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                          void *const *ppv_out, uint16_t *pui2_lens) {
    int32_t r = DBR_OK;
    for (uint8_t n = 0; n < ui1_count; ++n) {
        const int32_t i = field_index(pt_obj, pe_types[n]);
        if (i < 0) {
            r = DBR_FAIL;
            continue;
        }
        const uint32_t k = kind_num(pe_types[n]);
        const uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
        const uint16_t w = pt_obj->pui2_widths[i];
        if (k == kKindString) {
            char *out = static_cast<char *>(ppv_out[n]);
            const uint16_t cap_in = pui2_lens != nullptr ? pui2_lens[n] : kStringCapacity;
            uint16_t cap = cap_in;
            const uint16_t id = read_u16(field);
            if (x_str_buf_get_string(pt_obj->pt_str, id, out, &cap) != 0) {
                if (cap_in != 0) out[0] = '\0';
                x_dbg_stmt("{CDB} db_copy_field_values, get string id: %d failed\n", id);
            }
            if (pui2_lens != nullptr) pui2_lens[n] = cap;
        } else if (k == kKindBlob) {
            if (pui2_lens == nullptr) continue;
            const int32_t b = x_mem_buf_get_object(pt_obj->pt_blob, read_u16(field), ppv_out[n], &pui2_lens[n]);
            if (b == MEM_BUFR_BUF_TOO_SMALL) {
                r = DBR_BUF_TOO_SMALL;
            } else if (b != MEM_BUFR_OK) {
                r = DBR_FAIL;
            }
        } else if (pui2_lens != nullptr) {
            const uint16_t len = pui2_lens[n] < w ? pui2_lens[n] : w;
            if (len != 0) std::memcpy(ppv_out[n], field, len);
            if (pui2_lens[n] >= w) pui2_lens[n] = w;
        } else if (w != 0) {
            std::memcpy(ppv_out[n], field, w);
        }
    }
    return r;
}

int32_t write_record(DbObj *pt_obj, uint8_t *pui1_rec, const void *const *ppv_values, const uint16_t *pui2_lens) {
    const Input in{pt_obj->ui1_field_count, nullptr, ppv_values, pui2_lens};
    if (pui1_rec != nullptr) {
        bool b_differs = false;
        for (uint32_t e = 0; e < in.ui4_count && !b_differs; ++e) {
            b_differs = field_differs(pt_obj, pui1_rec, static_cast<int32_t>(e), ppv_values[e], in.len(e));
        }
        if (!b_differs) {
            if (pt_obj->ui2_updated != 0) --pt_obj->ui2_updated;
            return DBR_OK;
        }
    }
    uint16_t ids[255];
    bool in_place = true;
    if (store_objects(pt_obj, pui1_rec, in, ids, &in_place) != DBR_OK) return DBR_OUT_OF_MEMORY;
    const bool b_new = pui1_rec == nullptr;
    if (b_new && mem_get_free_slot(pt_obj->pt_mem, &pui1_rec) != DBR_OK) {
        for (uint32_t e = 0; e < in.ui4_count; ++e) {
            MEM_BUF_T **s = store_of(pt_obj, in, e);
            if (s != nullptr) (void)x_mem_buf_del_object(*s, ids[e]);  // 0 and free ids do nothing
        }
        return DBR_OUT_OF_MEMORY;
    }
    take_values(pt_obj, pui1_rec, in, ids, in_place, false);
    version_advance(pt_obj);
    if (b_new) ++pt_obj->ui2_rec_count;
    return DBR_OK;
}

int32_t update_record(DbObj *pt_obj, uint8_t *pui1_rec, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                      const void *const *ppv_values, const uint16_t *pui2_lens) {
    bool b_differs = false;
    bool b_known = false;
    for (uint8_t n = 0; n < ui1_count && !b_differs; ++n) {
        const int32_t i = field_index(pt_obj, pe_types[n]);
        if (i < 0) continue;
        b_known = true;
        b_differs = field_differs(pt_obj, pui1_rec, i, ppv_values[n], pui2_lens != nullptr ? &pui2_lens[n] : nullptr);
    }
    // Naming no field of the record at all is the caller's mistake, not an
    // update that found nothing to change.
    if (!b_known) return DBR_FAIL;
    if (!b_differs) {
        if (pt_obj->ui2_updated != 0) --pt_obj->ui2_updated;
        return DBR_OK;
    }
    // The fields in front of a type the definition lacks are written; the
    // update ends there with -1 and no new version.
    uint32_t known = 0;
    while (known < ui1_count && field_index(pt_obj, pe_types[known]) >= 0) ++known;
    const Input in{known, pe_types, ppv_values, pui2_lens};
    uint16_t ids[255];
    bool in_place = true;
    if (store_objects(pt_obj, pui1_rec, in, ids, &in_place) != DBR_OK) return DBR_OUT_OF_MEMORY;
    take_values(pt_obj, pui1_rec, in, ids, in_place, true);
    if (known != ui1_count) return DBR_FAIL;
    version_advance(pt_obj);
    return DBR_OK;
}

void release_record_refs(DbObj *pt_obj, const uint8_t *pui1_rec) {
    for (int32_t i = 0; i < pt_obj->ui1_field_count; ++i) {
        const uint32_t k = kind_num(pt_obj->pt_fields[i].e_field_type);
        if (k != kKindString && k != kKindBlob) continue;
        const uint16_t id = read_u16(pui1_rec + pt_obj->pui2_offs[i]);
        if (id == 0) continue;
        if (k == kKindString) {
            (void)x_str_buf_del_string(pt_obj->pt_str, id);  // a free id does nothing
        } else {
            (void)x_mem_buf_del_object(pt_obj->pt_blob, id);  // a free id does nothing
        }
    }
}

bool bit_test(Bits e_bits, const uint8_t *pui1_rec_value, const uint8_t *pui1_search_value) {
    switch (e_bits) {
    case Bits::kU8: return (load<uint8_t>(pui1_rec_value) & load<uint8_t>(pui1_search_value)) != 0;
    case Bits::kS8: return static_cast<int8_t>(load<uint8_t>(pui1_rec_value) & load<uint8_t>(pui1_search_value)) > 0;
    case Bits::kU16: return (load<uint16_t>(pui1_rec_value) & load<uint16_t>(pui1_search_value)) != 0;
    case Bits::kS16:
        return static_cast<int16_t>(load<uint16_t>(pui1_rec_value) & load<uint16_t>(pui1_search_value)) > 0;
    case Bits::k32: return static_cast<int32_t>(load<uint32_t>(pui1_rec_value) & load<uint32_t>(pui1_search_value)) > 0;
    case Bits::kFloat:
    case Bits::kNone: break;
    }
    return false;
}

}  // namespace tvmw::db

using namespace tvmw::db;

extern "C" {

int32_t db_parse_rec_data(const void *pv_db_obj, const void *pv_record, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                          void *const *ppv_out) {
    if (pv_db_obj == nullptr || pv_record == nullptr || ui1_count == 0 || pe_types == nullptr || ppv_out == nullptr) {
        return DBR_INV_ARG;
    }
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (ppv_out[i] == nullptr) return DBR_INV_ARG;
    }
    return copy_field_values(static_cast<const DbObj *>(pv_db_obj), static_cast<const uint8_t *>(pv_record), ui1_count,
                             pe_types, ppv_out, nullptr);
}

int32_t db_get_field_from_rec(const DB_REC_CTX_T *pt_ctx, DB_FIELD_T e_type, void *pv_out, uint16_t *pui2_len) {
    if (pt_ctx == nullptr || pt_ctx->pv_db_obj == nullptr || pt_ctx->pv_record == nullptr || pv_out == nullptr) {
        return DBR_INV_ARG;
    }
    void *out[1] = {pv_out};
    return copy_field_values(static_cast<const DbObj *>(pt_ctx->pv_db_obj),
                             static_cast<const uint8_t *>(pt_ctx->pv_record), 1, &e_type, out, pui2_len);
}

int32_t db_allocate_key_field_buffers(const void *pv_db_obj, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                                      void **ppv_bufs) {
    if (pv_db_obj == nullptr || pe_types == nullptr || ppv_bufs == nullptr || ui1_count > kMaxKeys) return DBR_INV_ARG;
    const auto *obj = static_cast<const DbObj *>(pv_db_obj);
    for (uint8_t i = 0; i < ui1_count; ++i) ppv_bufs[i] = nullptr;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        uint16_t off = 0;
        uint16_t w = 0;
        if (field_offset_width(obj, pe_types[i], &off, &w) != DBR_OK) {
            (void)db_deallocate_key_field_buffers(nullptr, i, ppv_bufs);  // always 0
            return DBR_FAIL;
        }
        ppv_bufs[i] = x_mem_calloc(1, w != 0 ? w : 1);
        if (ppv_bufs[i] == nullptr) {
            (void)db_deallocate_key_field_buffers(nullptr, i, ppv_bufs);  // always 0
            return DBR_OUT_OF_MEMORY;
        }
    }
    return DBR_OK;
}

int32_t db_extract_key_field_values(const void *pv_db_obj, const void *const *ppv_src, void *const *ppv_dest) {
    if (pv_db_obj == nullptr || ppv_src == nullptr || ppv_dest == nullptr) return DBR_INV_ARG;
    const auto *obj = static_cast<const DbObj *>(pv_db_obj);
    for (uint8_t i = 0; i < obj->ui1_key_count && i < kMaxKeys; ++i) {
        uint16_t off = 0;
        uint16_t w = 0;
        if (field_offset_width(obj, obj->ae_keys[i], &off, &w) != DBR_OK) return DBR_FAIL;
        if (w != 0) std::memcpy(ppv_dest[i], ppv_src[i], w);
    }
    return DBR_OK;
}

int32_t db_deallocate_key_field_buffers(void *, uint8_t ui1_count, void **ppv_bufs) {
    if (ppv_bufs == nullptr) return DBR_OK;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        x_mem_free(ppv_bufs[i]);
        ppv_bufs[i] = nullptr;
    }
    return DBR_OK;
}

}  // extern "C"
