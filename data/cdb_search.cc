// Linear search over the records, the built-in record compare and the
// clients' sorted lists of record pointers.
#include <cstring>

#include "data/cdb_internal.h"
#include "x_clib.h"
#include "x_mem.h"

namespace tvmw::db {

namespace {

// Finds records in two ways: by walking the database's slots in storage order, and by keeping a
// client's array of record pointers sorted for binary search. A walk turns its keys into plans
// once, then tests them on one record after another while the caller's cursor moves along, so a
// repeated call resumes after the last hit. A sort list caches the offset and comparison of its
// keys, and remembers the database version and compare function it was built with, which tell
// whether it must be rebuilt. Key arguments go through the check functions first, because the list
// code aborts on keys it cannot compare.
constexpr char kSortList[] = "cdb_sortlist";
constexpr char kSearch[] = "cdb_search_rec";

// Copying the bytes lets the field lie at any offset in the record, whatever its alignment.
uint16_t read_u16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One key of a linear search, resolved once per search: where its field
// lies in a record and how the field is compared with the caller's value.
// Every record then costs a load and a compare per key, with the same answer
// as looking the field up and comparing it byte by byte.
struct KeyPlan {
    // kNever is the starting state, so a plan that is left unfinished matches no record instead of
    // reading through a bad offset.
    enum class How : uint8_t { kNever, kEq1, kEq2, kEq4, kEq8, kEqBytes, kString, kUnion, kBits };
    How how = How::kNever;
    uint16_t off = 0;
    uint16_t width = 0;
    uint16_t tag_off = 0;  // union: its tag field, the field before it
    Bits bits = Bits::kNone;
    uint64_t want = 0;  // the value's bytes, for keys of 1, 2, 4 and 8 bytes
    const void *value = nullptr;
    const DB_SEARCH_PARM_T *parm = nullptr;
};

// The wanted value is narrowed to the field's own type before the compare, undoing the widening
// done by want_of.
template <typename T>
bool same_as(const uint8_t *field, uint64_t want) {
    T v;
    std::memcpy(&v, field, sizeof v);
    return v == static_cast<T>(want);
}

// Zero-extends the caller's value into 64 bits, so one plan field serves four widths. The value
// must have at least sizeof(T) readable bytes.
template <typename T>
uint64_t want_of(const void *value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// An equality by bytes: inline for the widths of the integer kinds.
void plan_equal(const DbObj *pt_obj, int32_t i, KeyPlan *k) {
    // Strings are split off before the width is looked at: the field holds a 16-bit reference into
    // the string buffer, so comparing its bytes with the caller's text would be meaningless.
    if (kind_num(pt_obj->pt_fields[i].e_field_type) == kKindString) {
        k->how = KeyPlan::How::kString;
        return;
    }
    // A missing value matches no record: it cannot be read.
    if (k->value == nullptr && k->width != 0) return;
    // A width of 4 loads the value here and later costs one integer compare per record; a width of
    // 6 falls to the default and is compared with memcmp.
    switch (k->width) {
    case 1: k->how = KeyPlan::How::kEq1, k->want = want_of<uint8_t>(k->value); break;
    case 2: k->how = KeyPlan::How::kEq2, k->want = want_of<uint16_t>(k->value); break;
    case 4: k->how = KeyPlan::How::kEq4, k->want = want_of<uint32_t>(k->value); break;
    case 8: k->how = KeyPlan::How::kEq8, k->want = want_of<uint64_t>(k->value); break;
    default: k->how = KeyPlan::How::kEqBytes; break;
    }
}

// The plan borrows the caller's value and parameter pointers, so both must stay valid until the
// search ends.
KeyPlan plan_key(const DbObj *pt_obj, DB_FIELD_T e_key, const void *pv_value, const DB_SEARCH_PARM_T *pt_parm) {
    KeyPlan k;
    const int32_t i = field_index(pt_obj, e_key);
    if (i < 0) return k;  // no such field: no record matches
    k.off = pt_obj->pui2_offs[i];
    k.width = pt_obj->pui2_widths[i];
    k.value = pv_value;
    k.parm = pt_parm;
    // Without parameters a key of any kind is compared for equality, unions included. With
    // parameters a union goes to its callback even for the equal operation, since the callback
    // receives the operation itself.
    if (pt_parm == nullptr || (kind_num(e_key) != kKindUnion && pt_parm->ui1_op == DB_SEARCH_OP_EQUAL)) {
        plan_equal(pt_obj, i, &k);
    } else if (kind_num(e_key) == kKindUnion) {
        // The tag is the field before the first union field of this type
        // after the first field; without one no record matches.
        if (pt_parm->pf_union_cmp == nullptr) return k;
        // Starts at 1 because the field before is read. With fields {tag, union} the loop stops at
        // u = 1 and takes the tag offset from field 0. The first union of this type decides: if no
        // tag precedes it, later ones are not tried.
        for (int32_t u = 1; u < pt_obj->ui1_field_count; ++u) {
            if (pt_obj->pt_fields[u].e_field_type != e_key) continue;
            if (kind_num(pt_obj->pt_fields[u - 1].e_field_type) != kKindUnionTag) return k;
            k.tag_off = pt_obj->pui2_offs[u - 1];
            k.how = KeyPlan::How::kUnion;
            return k;
        }
    } else if (pt_parm->ui1_op == DB_SEARCH_OP_BITS) {
        k.bits = kind_of(e_key).e_bits;
        k.how = KeyPlan::How::kBits;
    }
    // An operation that is neither equal nor bits arrives here still as kNever, so the key matches
    // nothing.
    return k;
}

bool key_matches(const DbObj *pt_obj, const uint8_t *pui1_rec, const KeyPlan &k) {
    const uint8_t *field = pui1_rec + k.off;
    switch (k.how) {
    case KeyPlan::How::kEq1: return same_as<uint8_t>(field, k.want);
    case KeyPlan::How::kEq2: return same_as<uint16_t>(field, k.want);
    case KeyPlan::How::kEq4: return same_as<uint32_t>(field, k.want);
    case KeyPlan::How::kEq8: return same_as<uint64_t>(field, k.want);
    case KeyPlan::How::kEqBytes: return std::memcmp(field, k.value, k.width) == 0;
    case KeyPlan::How::kString:
        return x_str_buf_cmp_string(pt_obj->pt_str, read_u16(field), static_cast<const char *>(k.value)) == 0;
    case KeyPlan::How::kUnion: {
        // The tag comes from the same record as the union field, and the callback answers 0 for a
        // match.
        uint32_t ui4_tag = 0;
        std::memcpy(&ui4_tag, pui1_rec + k.tag_off, sizeof ui4_tag);
        return k.parm->pf_union_cmp(k.value, field, ui4_tag, k.width, k.parm->ui1_op, k.parm->pv_union_tag) == 0;
    }
    case KeyPlan::How::kBits: return bit_test(k.bits, field, static_cast<const uint8_t *>(k.value));
    case KeyPlan::How::kNever: break;
    }
    return false;
}

// Compares position by position, so {A, B} and {B, A} differ: key order decides sort order. Both
// arrays must hold ui1_count entries, so callers compare the counts first.
bool same_keys(uint8_t ui1_count, const DB_FIELD_T *pe_a, const DB_FIELD_T *pe_b) {
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (pe_a[i] != pe_b[i]) return false;
    }
    return true;
}

// Caches what compare_record needs, so that sorting does no field lookup. The count must already
// be bounded by kMaxKeys and the keys accepted by check_sort_keys, since a key that cannot be
// resolved or compared is fatal here.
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

// The used slots after the cursor, in storage order, until match(record)
// holds. The cursor follows every record visited, as the slot walk moves it.
template <typename Match>
bool scan_slots(const MemMgr *pt_mgr, Cursor *pt_cursor, Match match, uint8_t **ppui1_rec) {
    const uint32_t width = pt_mgr->ui4_width;
    const uint32_t slots = pt_mgr->ui4_slots;
    // Flags count from 1 and slots from 0. A cursor at 5 gives from = 5, so the walk starts at
    // flag 6 with the record pointer at slot 5, the same record. The loop header resets this to 0
    // for later blocks, which are walked from their beginning.
    uint32_t from = pt_cursor->ui4_idx;
    for (MemBlock *blk = pt_cursor->pt_block; blk != nullptr; blk = blk->pt_next, from = 0) {
        if (blk->ui4_used == 0) continue;
        const uint8_t *flags = blk->pui1_flags;
        uint8_t *rec = blk->pui1_slots + static_cast<size_t>(from) * width;
        // Remembers the last used slot seen in this block, so that a walk without a match still
        // leaves the cursor on the last record visited. If no used slot follows, the cursor stays
        // where it was.
        uint32_t last = 0;
        for (uint32_t k = from + 1; k <= slots; ++k, rec += width) {
            if (flags[k] != 1) continue;
            last = k;
            if (match(rec)) {
                pt_cursor->pt_block = blk;
                pt_cursor->ui4_idx = k;
                *ppui1_rec = rec;
                return true;
            }
        }
        if (last != 0) {
            pt_cursor->pt_block = blk;
            pt_cursor->ui4_idx = last;
        }
    }
    return false;
}

// From the record at the cursor (rec) on: rec itself, then the slots after it.
template <typename Match>
int32_t find_from(const MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t *rec, Match match, uint8_t **ppui1_rec) {
    // The cursor already stands on rec, so a match there must not advance it; the short circuit
    // sees to that. The scan replaces rec only when it finds a match.
    if (match(rec) || scan_slots(pt_mgr, pt_cursor, match, &rec)) {
        *ppui1_rec = rec;
        return DBR_OK;
    }
    return DBR_FAIL;
}

template <typename T>
int32_t find_one_int(const MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t *rec, const KeyPlan &k, uint8_t **ppui1_rec) {
    // Offset and value are copied into locals so the lambda holds them by value and the loop need
    // not go back to the plan for each record.
    const uint16_t off = k.off;
    const T want = static_cast<T>(k.want);
    return find_from(
        pt_mgr, pt_cursor, rec,
        [off, want](const uint8_t *r) {
            T v;
            std::memcpy(&v, r + off, sizeof v);
            return v == want;
        },
        ppui1_rec);
}

}  // namespace

// Returns the next record after the cursor that satisfies all keys. With used slots 1, 2 and 4 and
// only 4 matching, a fresh cursor ends at 4, and the next call starts at 5. The cursor may move on
// failure too, so a caller that wants to search again from the start must reset it.
int32_t find_linear(const DbObj *pt_obj, uint8_t **ppui1_rec, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                    const void *const *ppv_values, const DB_SEARCH_PARM_T *pt_parms, Cursor *pt_cursor) {
    // Callers check the count first; more keys than a search takes match nothing.
    *ppui1_rec = nullptr;
    if (ui1_key_count > kMaxKeys) return DBR_FAIL;
    const MemMgr *mgr = pt_obj->pt_mem;
    // The next record first: without one the keys are not read.
    uint8_t *rec = nullptr;
    // This accepts any used record and moves the cursor onto it. The record itself is still
    // untested, which is why the searches below go through find_from and not straight to
    // scan_slots.
    if (!scan_slots(
            mgr, pt_cursor, [](const uint8_t *) { return true; }, &rec))
        return DBR_FAIL;
    KeyPlan plans[kMaxKeys];
    for (uint8_t i = 0; i < ui1_key_count; ++i) {
        plans[i] = plan_key(pt_obj, pe_keys[i], ppv_values[i], pt_parms != nullptr ? &pt_parms[i] : nullptr);
    }
    // One key of an integer width, the common search: a load and a compare
    // per record.
    if (ui1_key_count == 1) {
        switch (plans[0].how) {
        case KeyPlan::How::kEq1: return find_one_int<uint8_t>(mgr, pt_cursor, rec, plans[0], ppui1_rec);
        case KeyPlan::How::kEq2: return find_one_int<uint16_t>(mgr, pt_cursor, rec, plans[0], ppui1_rec);
        case KeyPlan::How::kEq4: return find_one_int<uint32_t>(mgr, pt_cursor, rec, plans[0], ppui1_rec);
        case KeyPlan::How::kEq8: return find_one_int<uint64_t>(mgr, pt_cursor, rec, plans[0], ppui1_rec);
        default: break;
        }
    }
    return find_from(
        mgr, pt_cursor, rec,
        [&](const uint8_t *r) {
            // Keys are joined by AND and the first mismatch ends the test. With no keys the loop
            // is empty and the next record is the answer.
            for (uint8_t i = 0; i < ui1_key_count; ++i) {
                if (!key_matches(pt_obj, r, plans[i])) return false;
            }
            return true;
        },
        ppui1_rec);
}

// Guards set_keys, which aborts the program on keys that this function turns down with an error
// code.
int32_t check_sort_keys(const DbObj *pt_obj, uint8_t ui1_count, const DB_FIELD_T *pe_keys) {
    if (ui1_count > kMaxKeys) return DBR_INV_ARG;
    for (uint8_t i = 0; i < ui1_count; ++i) {
        if (kind_of(pe_keys[i]).e_cmp == Cmp::kNone || field_index(pt_obj, pe_keys[i]) < 0) return DBR_INV_ARG;
    }
    return DBR_OK;
}

// Does not look at whether the fields exist: an unknown field passes here and then simply matches
// no record in plan_key.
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

// The arguments point to array elements, which are themselves record pointers, hence the double
// indirection; a search key must likewise be passed as the address of a record pointer. Keys are
// compared in order and the first difference decides, so (1, 9) sorts before (2, 0).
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
    // Zeroed memory gives a count and capacity of 0, which makes the first sl_update build the
    // list.
    auto *sl = static_cast<SortList *>(x_mem_calloc(1, sizeof(SortList)));
    *ppt_sl = sl;
    if (sl == nullptr) return DBR_OUT_OF_MEMORY;
    sl->pt_owner = pt_client;
    set_keys(pt_client->pt_obj, sl, ui1_count, pe_keys);
    return DBR_OK;
}

// Frees the pointer array and the search record but not the records, which live in the database's
// slots.
void sl_delete(SortList *pt_sl) {
    if (pt_sl == nullptr) return;
    x_mem_free(pt_sl->ppui1_recs);
    x_mem_free(pt_sl->pui1_search);
    x_mem_free(pt_sl);
}

// The function and its tag are chosen as a pair, because compare_record reads its tag as a
// SortList: pv_def_tag must be one whenever that fallback can be taken. The database's own sort
// function counts only if a search function was given with it.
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

// Brings the list up to date with the database, or returns at once if keys, version, function and
// tag are unchanged. An empty list does not take that shortcut. Tags are compared as pointers, so
// a caller who changes the data behind the same tag needs ui1_force set to 1.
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
    // The array only grows; a smaller database reuses it. The new pointer goes through a local so
    // that a failed allocation does not overwrite the one the list holds.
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
    // Filled in only after the sort has succeeded. A compare function that looks at the list
    // during the sort finds count 0 and version 0, not a half-ordered array.
    pt_sl->ui4_count = n;
    pt_sl->pf_cmp = fn;
    pt_sl->pv_tag = tag;
    pt_sl->ui4_version = pt_obj->ui4_version;
    return DBR_OK;
}

// Lays the wanted values out as a record, so that compare_record can treat the search key like any
// stored one. ppv_values needs one entry per key of the list, so the list must first be set to the
// keys being searched.
int32_t sl_copy_search_values(const DbObj *pt_obj, SortList *pt_sl, const void *const *ppv_values) {
    if (pt_sl->pui1_search == nullptr) {
        pt_sl->pui1_search = static_cast<uint8_t *>(x_mem_alloc(pt_obj->ui2_rec_width));
        if (pt_sl->pui1_search == nullptr) return DBR_OUT_OF_MEMORY;
    }
    // The buffer is reused between searches, so values left by an earlier key set are cleared
    // first.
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
