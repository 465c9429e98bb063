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

// Writes field i. b_skip_blob_without_len: a blob without length passes
// silently (updates), else it prints the missing-length message (writes).
void write_field(DbObj *pt_obj, uint8_t *pui1_rec, int32_t i, const void *pv_value, const uint16_t *pui2_len,
                 bool b_new, bool b_update) {
    const uint32_t k = kind_num(pt_obj->pt_fields[i].e_field_type);
    uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
    const uint16_t w = pt_obj->pui2_widths[i];
    if (k == kKindString) {
        const uint16_t old_id = read_u16(field);
        if (!b_new && old_id != 0) (void)x_str_buf_del_string(pt_obj->pt_str, old_id);  // a free id does nothing
        uint16_t id = 0;
        if (x_str_buf_write_string(pt_obj->pt_str, static_cast<const char *>(pv_value), &id) != 0) id = 0;
        write_u16(field, id);
        return;
    }
    if (k == kKindBlob) {
        if (pui2_len == nullptr) {
            if (!b_update) x_dbg_stmt("{CDB} Data length in the user provided buffer missing.\n");
            return;
        }
        const uint16_t old_id = read_u16(field);
        if (!b_new && old_id != 0) (void)x_mem_buf_del_object(pt_obj->pt_blob, old_id);  // a free id does nothing
        uint16_t id = 0;
        if (x_mem_buf_write_object(pt_obj->pt_blob, pv_value, *pui2_len, &id) != 0) id = 0;
        write_u16(field, id);
        return;
    }
    const uint16_t n = pui2_len != nullptr && *pui2_len < w ? *pui2_len : w;
    if (n != 0) std::memcpy(field, pv_value, n);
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

bool write_record(DbObj *pt_obj, uint8_t *pui1_rec, const void *const *ppv_values, const uint16_t *pui2_lens,
                  bool b_new) {
    const int32_t n = pt_obj->ui1_field_count;
    if (!b_new) {
        bool b_differs = false;
        for (int32_t i = 0; i < n && !b_differs; ++i) {
            b_differs =
                field_differs(pt_obj, pui1_rec, i, ppv_values[i], pui2_lens != nullptr ? &pui2_lens[i] : nullptr);
        }
        if (!b_differs) {
            if (pt_obj->ui2_updated != 0) --pt_obj->ui2_updated;
            return false;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        write_field(pt_obj, pui1_rec, i, ppv_values[i], pui2_lens != nullptr ? &pui2_lens[i] : nullptr, b_new, false);
    }
    version_advance(pt_obj);
    if (b_new) ++pt_obj->ui2_rec_count;
    return true;
}

int32_t update_record(DbObj *pt_obj, uint8_t *pui1_rec, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                      const void *const *ppv_values, const uint16_t *pui2_lens) {
    bool b_differs = false;
    for (uint8_t n = 0; n < ui1_count && !b_differs; ++n) {
        const int32_t i = field_index(pt_obj, pe_types[n]);
        if (i < 0) continue;
        b_differs = field_differs(pt_obj, pui1_rec, i, ppv_values[n], pui2_lens != nullptr ? &pui2_lens[n] : nullptr);
    }
    if (!b_differs) {
        if (pt_obj->ui2_updated != 0) --pt_obj->ui2_updated;
        return DBR_OK;
    }
    for (uint8_t n = 0; n < ui1_count; ++n) {
        const int32_t i = field_index(pt_obj, pe_types[n]);
        if (i < 0) return DBR_FAIL;
        write_field(pt_obj, pui1_rec, i, ppv_values[n], pui2_lens != nullptr ? &pui2_lens[n] : nullptr, false, true);
    }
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
