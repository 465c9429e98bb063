// Linear search over the records, the built-in record compare and the
// clients' sorted lists of record pointers.
#include <cstring>

#include "data/cdb_internal.h"
#include "x_clib.h"
#include "x_mem.h"

namespace tvmw::db {

namespace {

constexpr char kSortList[] = "cdb_sortlist";
constexpr char kSearch[] = "cdb_search_rec";

uint16_t read_u16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool key_equal(const DbObj *pt_obj, const uint8_t *pui1_rec, int32_t i, const void *pv_value) {
    const uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
    if (kind_num(pt_obj->pt_fields[i].e_field_type) == kKindString) {
        return x_str_buf_cmp_string(pt_obj->pt_str, read_u16(field), static_cast<const char *>(pv_value)) == 0;
    }
    return std::memcmp(field, pv_value, pt_obj->pui2_widths[i]) == 0;
}

bool key_matches(const DbObj *pt_obj, const uint8_t *pui1_rec, DB_FIELD_T e_key, const void *pv_value,
                 const DB_SEARCH_PARM_T *pt_parm) {
    const int32_t i = field_index(pt_obj, e_key);
    if (i < 0) return false;
    if (pt_parm == nullptr) return key_equal(pt_obj, pui1_rec, i, pv_value);
    const uint8_t *field = pui1_rec + pt_obj->pui2_offs[i];
    if (kind_num(e_key) == kKindUnion) {
        uint32_t ui4_tag = 0;
        if (pt_parm->pf_union_cmp == nullptr || !union_tag_value(pt_obj, pui1_rec, e_key, &ui4_tag)) return false;
        return pt_parm->pf_union_cmp(pv_value, field, ui4_tag, pt_obj->pui2_widths[i], pt_parm->ui1_op,
                                     pt_parm->pv_union_tag) == 0;
    }
    if (pt_parm->ui1_op == DB_SEARCH_OP_EQUAL) return key_equal(pt_obj, pui1_rec, i, pv_value);
    if (pt_parm->ui1_op == DB_SEARCH_OP_BITS) {
        return bit_test(kind_of(e_key).e_bits, field, static_cast<const uint8_t *>(pv_value));
    }
    return false;
}

bool same_keys(uint8_t ui1_count, const DB_FIELD_T *pe_a, const DB_FIELD_T *pe_b) {
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (pe_a[i] != pe_b[i]) return false;
    }
    return true;
}

void set_keys(const DbObj *pt_obj, SortList *pt_sl, uint8_t ui1_count, const DB_FIELD_T *pe_keys) {
    pt_sl->ui1_key_count = ui1_count;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        pt_sl->ae_keys[i] = pe_keys[i];
        uint16_t w = 0;
        if (field_offset_width(pt_obj, pe_keys[i], &pt_sl->aui2_key_off[i], &w) != DBR_OK ||
            kind_of(pe_keys[i]).e_cmp == Cmp::kNone) {
            cdb_fatal(kSortList, __LINE__, ABORT_KIND_STATE, 0x40);
        }
        pt_sl->ae_key_cmp[i] = kind_of(pe_keys[i]).e_cmp;
    }
}

}  // namespace

int32_t find_linear(const DbObj *pt_obj, uint8_t **ppui1_rec, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                    const void *const *ppv_values, const DB_SEARCH_PARM_T *pt_parms, Cursor *pt_cursor) {
    uint8_t *rec = nullptr;
    while (mem_next_used(pt_obj->pt_mem, pt_cursor, &rec) == DBR_OK) {
        bool b_all = true;
        for (uint8_t i = 0; i < ui1_key_count && b_all; ++i) {
            b_all = key_matches(pt_obj, rec, pe_keys[i], ppv_values[i], pt_parms != nullptr ? &pt_parms[i] : nullptr);
        }
        if (b_all) {
            *ppui1_rec = rec;
            return DBR_OK;
        }
    }
    *ppui1_rec = nullptr;
    return DBR_FAIL;
}

int32_t check_sort_keys(const DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_T *pe_keys) {
    if (ui1_count > kMaxKeys) return DBR_INV_ARG;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (kind_of(pe_keys[i]).e_cmp == Cmp::kNone || field_index(pt_obj, pe_keys[i]) < 0) return DBR_INV_ARG;
    }
    return DBR_OK;
}

int32_t check_search(const DbObj *, uint8_t ui1_count, const DB_FIELD_T *pe_keys, const DB_SEARCH_PARM_T *pt_parms) {
    if (ui1_count > kMaxKeys) return DBR_INV_ARG;
    if (pt_parms == nullptr) return DBR_OK;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (kind_num(pe_keys[i]) == kKindUnion) {
            if (pt_parms[i].pf_union_cmp == nullptr) return DBR_INV_ARG;
        } else if (pt_parms[i].ui1_op == DB_SEARCH_OP_BITS && kind_of(pe_keys[i]).e_bits == Bits::kNone) {
            return DBR_INV_ARG;
        }
    }
    return DBR_OK;
}

int32_t compare_record(const void *pv_a, const void *pv_b, void *pv_sl) {
    const auto *sl = static_cast<const SortList *>(pv_sl);
    const uint8_t *a = *static_cast<uint8_t *const *>(pv_a);
    const uint8_t *b = *static_cast<uint8_t *const *>(pv_b);
    if (sl->ui1_key_count == 0) return -1;
    for (uint8_t i = 0; i < sl->ui1_key_count; ++i) {
        const uint16_t off = sl->aui2_key_off[i];
        const int32_t r = compare_values(sl->ae_key_cmp[i], a + off, b + off);
        if (r != 0) return r;
    }
    return 0;
}

int32_t sl_create(Client *pt_client, uint8_t ui1_count, const DB_FIELD_T *pe_keys, SortList **ppt_sl) {
    if (ui1_count > kMaxKeys) cdb_fatal(kSortList, __LINE__, ABORT_KIND_STATE, 0x41);
    auto *sl = static_cast<SortList *>(x_mem_calloc(1, sizeof(SortList)));
    *ppt_sl = sl;
    if (sl == nullptr) return DBR_OUT_OF_MEMORY;
    sl->pt_owner = pt_client;
    set_keys(pt_client->pt_obj, sl, ui1_count, pe_keys);
    return DBR_OK;
}

void sl_delete(SortList *pt_sl) {
    if (pt_sl == nullptr) return;
    x_mem_free(pt_sl->ppui1_recs);
    x_mem_free(pt_sl->pui1_search);
    x_mem_free(pt_sl);
}

void select_sort_fct(const DbObj *pt_obj, void *pv_def_tag, DB_CMP_FCT_T pf_cmp, void *pv_tag, DB_CMP_FCT_T *ppf_use,
                     void **ppv_tag_use) {
    if (pf_cmp != nullptr) {
        *ppf_use = pf_cmp;
        *ppv_tag_use = pv_tag;
    } else if (pt_obj->pf_sort != nullptr && pt_obj->pf_search != nullptr) {
        *ppf_use = pt_obj->pf_sort;
        *ppv_tag_use = pt_obj->pv_cmp_tag;
    } else {
        *ppf_use = compare_record;
        *ppv_tag_use = pv_def_tag;
    }
}

int32_t sl_update(DbObj *pt_obj, SortList *pt_sl, uint8_t ui1_count, const DB_FIELD_T *pe_keys, DB_CMP_FCT_T pf_cmp,
                  void *pv_tag, uint8_t ui1_force) {
    if (ui1_count > kMaxKeys) cdb_fatal(kSortList, __LINE__, ABORT_KIND_STATE, 0x42);
    DB_CMP_FCT_T fn = nullptr;
    void *tag = nullptr;
    select_sort_fct(pt_obj, pt_sl, pf_cmp, pv_tag, &fn, &tag);

    const bool b_same_keys = ui1_count == pt_sl->ui1_key_count && same_keys(ui1_count, pe_keys, pt_sl->ae_keys);
    if (!b_same_keys) {
        set_keys(pt_obj, pt_sl, ui1_count, pe_keys);
    } else if (pt_sl->ui4_count != 0 && pt_sl->ui4_version == pt_obj->ui4_version && pt_sl->pf_cmp == fn &&
               pt_sl->pv_tag == tag && ui1_force != 1) {
        return DBR_OK;
    }

    const uint32_t n = pt_obj->pt_mem->ui4_used;
    if (n > pt_sl->ui4_capacity) {
        void *arr = x_mem_realloc(pt_sl->ppui1_recs, static_cast<size_t>(n) * sizeof(uint8_t *));
        if (arr == nullptr) return DBR_OUT_OF_MEMORY;
        pt_sl->ppui1_recs = static_cast<uint8_t **>(arr);
        pt_sl->ui4_capacity = n;
    }
    // A failure leaves the list marked stale, never half-built and current.
    pt_sl->ui4_version = 0;
    pt_sl->ui4_count = 0;
    if (n != 0) {
        if (mem_used_list(pt_obj->pt_mem, n, pt_sl->ppui1_recs) != DBR_OK) return DBR_FAIL;
        if (x_qsort(pt_sl->ppui1_recs, n, sizeof(uint8_t *), fn, tag) != 0) return DBR_FAIL;
    }
    pt_sl->ui4_count = n;
    pt_sl->pf_cmp = fn;
    pt_sl->pv_tag = tag;
    pt_sl->ui4_version = pt_obj->ui4_version;
    return DBR_OK;
}

int32_t sl_copy_search_values(const DbObj *pt_obj, SortList *pt_sl, const void *const *ppv_values) {
    if (pt_sl->pui1_search == nullptr) {
        pt_sl->pui1_search = static_cast<uint8_t *>(x_mem_alloc(pt_obj->ui2_rec_width));
        if (pt_sl->pui1_search == nullptr) return DBR_OUT_OF_MEMORY;
    }
    std::memset(pt_sl->pui1_search, 0, pt_obj->ui2_rec_width);
    for (uint8_t i = 0; i < pt_sl->ui1_key_count; ++i) {
        uint16_t off = 0;
        uint16_t w = 0;
        if (field_offset_width(pt_obj, pt_sl->ae_keys[i], &off, &w) != DBR_OK) {
            cdb_fatal(kSearch, __LINE__, ABORT_KIND_STATE, 0x43);
        }
        if (w != 0) std::memcpy(pt_sl->pui1_search + off, ppv_values[i], w);
    }
    return DBR_OK;
}

}  // namespace tvmw::db
