// Records by key: reads and counts under the shared lock, writes, updates
// and deletes inside the caller's write-lock interval.
#include "data/cdb_internal.h"

using namespace tvmw::db;

namespace {

// The record count is 16 bits wide everywhere it is reported and stored.
constexpr uint16_t kMaxRecords = 0xFFFF;

// Occurrences count from 0, so 2 asks for the third match. The version is handed back under the
// same lock as the values, which lets a caller step through the matches over several calls and
// learn of a change between them.
int32_t read_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys, const void *const *ppv_key_values,
                 const DB_SEARCH_PARM_T *pt_parms, uint8_t ui1_field_count, const DB_FIELD_T *pe_types,
                 void *const *ppv_out, uint16_t *pui2_lens, uint16_t ui2_occurrence, uint32_t *pui4_version) {
    ReadRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    DbObj *obj = ref.obj();
    if (check_search(obj, ui1_key_count, pe_keys, pt_parms) != DBR_OK) return DBR_INV_ARG;
    // After a change the same occurrence number may mean another record. If a caller got version 7
    // with occurrence 0 and asks for occurrence 1 when the database is at 8, it gets DBR_MODIFIED
    // and the 8. Occurrence 0 starts afresh, and a passed version of 0 skips the check.
    if (ui2_occurrence != 0 && *pui4_version != 0 && *pui4_version != obj->ui4_version) {
        *pui4_version = obj->ui4_version;
        return DBR_MODIFIED;
    }
    *pui4_version = obj->ui4_version;
    Cursor cur{};  // the call's own: a notice may read through the handle on another thread meanwhile
    mem_cursor_start(obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    // The counter is wider than the occurrence: a 16-bit one could not pass 65535 and the loop
    // would not end. Each search goes on from where the shared cursor stopped.
    for (uint32_t n = 0; n <= ui2_occurrence; ++n) {
        if (find_linear(obj, &rec, ui1_key_count, pe_keys, ppv_key_values, pt_parms, &cur) != DBR_OK) {
            return DBR_REC_NOT_FOUND;
        }
    }
    // A field the definition lacks makes the result DBR_FAIL, yet the other fields are still
    // copied out.
    return copy_field_values(obj, rec, ui1_field_count, pe_types, ppv_out, pui2_lens);
}

// Finds the record of the database's own key.
uint8_t *find_by_own_key(DbObj *pt_obj, const void *const *ppv_key_values) {
    Cursor cur{};
    mem_cursor_start(pt_obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    // The key values must come in the order of ae_keys. The cursor is dropped on return, so the
    // result serves for rewriting the record in place but not for mem_free_slot, which needs the
    // cursor's block.
    if (find_linear(pt_obj, &rec, pt_obj->ui1_key_count, pt_obj->ae_keys, ppv_key_values, nullptr, &cur) != DBR_OK) {
        return nullptr;
    }
    return rec;
}

// Overwrite needs an existing record, upsert falls through to adding when there is none, and add
// does not look for one, so it can store a second record with the same key. The values cover every
// field in definition order.
int32_t write_rec(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                  const uint16_t *pui2_lens, uint8_t ui1_mode) {
    if (ppv_key_values == nullptr || ppv_values == nullptr) return DBR_INV_ARG;
    const ClientRef ref(h_client);
    // The declaration order matters: the change call is built from the reference, and destruction
    // in reverse order ends it first.
    const ChangeCall change(ref);
    if (change.code() != DBR_OK) return change.code();
    Client *client = ref.client();
    if (ui1_mode != DB_WRITE_MODE_UPSERT && ui1_mode != DB_WRITE_MODE_ADD && ui1_mode != DB_WRITE_MODE_OVERWRITE) {
        return DBR_INV_ARG;
    }
    DbObj *obj = client->pt_obj;
    if (ui1_mode != DB_WRITE_MODE_ADD) {
        uint8_t *rec = find_by_own_key(obj, ppv_key_values);
        if (rec != nullptr) {
            // Counted up front because write_record takes one back when the values are identical:
            // 4 becomes 5, then 4 again, with DBR_OK. A failed write is taken back here instead,
            // so either way only real changes stay counted.
            ++obj->ui2_updated;
            const int32_t w = write_record(obj, rec, ppv_values, pui2_lens);  // identical values change nothing
            if (w != DBR_OK && obj->ui2_updated != 0) --obj->ui2_updated;
            return w;
        }
        if (ui1_mode == DB_WRITE_MODE_OVERWRITE) return DBR_REC_NOT_FOUND;
    }
    // One more record would wrap the 16-bit count to 0. The count itself is raised in
    // write_record, once the new record is filled.
    if (obj->ui2_rec_count == kMaxRecords) return DBR_OUT_OF_MEMORY;
    const int32_t w = write_record(obj, nullptr, ppv_values, pui2_lens);
    if (w == DBR_OK) ++obj->ui2_added;
    return w;
}

// Changes just the named fields of the record found by the database's own key. With a count of 0,
// or no known field among the types, update_record answers DBR_FAIL.
int32_t update_rec(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count, const DB_FIELD_T *pe_types,
                   const void *const *ppv_values, const uint16_t *pui2_lens) {
    const ClientRef ref(h_client);
    const ChangeCall change(ref);
    if (change.code() != DBR_OK) return change.code();
    Client *client = ref.client();
    DbObj *obj = client->pt_obj;
    uint8_t *rec = find_by_own_key(obj, ppv_key_values);
    if (rec == nullptr) return DBR_REC_NOT_FOUND;
    ++obj->ui2_updated;
    const int32_t u = update_record(obj, rec, ui1_count, pe_types, ppv_values, pui2_lens);
    // This also covers an unknown type in the middle of the list: the fields in front of it are
    // already written, but the call fails, the version stays and the update is not counted.
    if (u != DBR_OK && obj->ui2_updated != 0) --obj->ui2_updated;
    return u;
}

}  // namespace

extern "C" {

// Without lengths, copy_field_values skips blobs, takes kStringCapacity as the size of every
// string buffer and copies the other fields at full width, so the output buffers must be that
// large. The key arrays may be null when the key count is 0.
int32_t db_read_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                    const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms, uint8_t ui1_field_count,
                    const DB_FIELD_T *pe_types, void *const *ppv_out, uint16_t ui2_occurrence, uint32_t *pui4_version) {
    if (ui1_field_count == 0 || pe_types == nullptr || ppv_out == nullptr || pui4_version == nullptr ||
        (ui1_key_count != 0 && (pe_keys == nullptr || ppv_key_values == nullptr))) {
        return DBR_INV_ARG;
    }
    return read_rec(h_client, ui1_key_count, pe_keys, ppv_key_values, pt_parms, ui1_field_count, pe_types, ppv_out,
                    nullptr, ui2_occurrence, pui4_version);
}

// Each length goes in as the buffer's capacity and comes back as the size used. For a 4-byte
// field, a capacity of 10 copies 4 bytes and returns 4, while a capacity of 2 copies 2 and returns
// 2 without an error. A blob that does not fit gives DBR_BUF_TOO_SMALL.
int32_t db_read_rec_v2(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                       const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms, uint8_t ui1_field_count,
                       const DB_FIELD_T *pe_types, void *const *ppv_out, uint16_t *pui2_lens, uint16_t ui2_occurrence,
                       uint32_t *pui4_version) {
    if (ui1_field_count == 0 || pe_types == nullptr || ppv_out == nullptr || pui4_version == nullptr ||
        pui2_lens == nullptr || (ui1_key_count != 0 && (pe_keys == nullptr || ppv_key_values == nullptr))) {
        return DBR_INV_ARG;
    }
    return read_rec(h_client, ui1_key_count, pe_keys, ppv_key_values, pt_parms, ui1_field_count, pe_types, ppv_out,
                    pui2_lens, ui2_occurrence, pui4_version);
}

// Walks all matches with one cursor. Count and version are taken under one lock, so the version
// can be passed to the read calls to make sure that the count still holds. The 16-bit counter
// suffices because write_rec adds no record beyond 65535.
int32_t db_get_num_of_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                          const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms, uint16_t *pui2_count,
                          uint32_t *pui4_version) {
    if (ui1_key_count == 0 || pe_keys == nullptr || ppv_key_values == nullptr || pui2_count == nullptr ||
        pui4_version == nullptr) {
        return DBR_INV_ARG;
    }
    ReadRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    const DbObj *obj = ref.obj();
    if (check_search(obj, ui1_key_count, pe_keys, pt_parms) != DBR_OK) return DBR_INV_ARG;
    Cursor cur;
    mem_cursor_start(obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    uint16_t n = 0;
    while (find_linear(obj, &rec, ui1_key_count, pe_keys, ppv_key_values, pt_parms, &cur) == DBR_OK) ++n;
    *pui2_count = n;
    *pui4_version = obj->ui4_version;
    return DBR_OK;
}

// Without lengths a blob's data is not stored and a message is printed. Such a blob also counts as
// different, so rewriting a record that has one advances the version even when the other values
// are equal.
int32_t db_write_rec(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                     uint8_t ui1_mode) {
    return write_rec(h_client, ppv_key_values, ppv_values, nullptr, ui1_mode);
}

// The lengths may be null here, with the same effect as in db_write_rec. A length below a fixed
// field's width replaces just the front: 3 of 8 bytes leaves the last 5 as they were.
int32_t db_write_rec_v2(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                        const uint16_t *pui2_lens, uint8_t ui1_mode) {
    return write_rec(h_client, ppv_key_values, ppv_values, pui2_lens, ui1_mode);
}

// Blobs named here are passed over silently, since there is no length to store them with.
int32_t db_update_rec(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                      const DB_FIELD_T *pe_types, const void *const *ppv_values) {
    if (ppv_key_values == nullptr || pe_types == nullptr || ppv_values == nullptr) return DBR_INV_ARG;
    return update_rec(h_client, ppv_key_values, ui1_count, pe_types, ppv_values, nullptr);
}

// Unlike the write call, this one insists on lengths, so a named blob can be replaced.
int32_t db_update_rec_v2(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                         const DB_FIELD_T *pe_types, const void *const *ppv_values, const uint16_t *pui2_lens) {
    if (ppv_key_values == nullptr || pe_types == nullptr || ppv_values == nullptr || pui2_lens == nullptr) {
        return DBR_INV_ARG;
    }
    return update_rec(h_client, ppv_key_values, ui1_count, pe_types, ppv_values, pui2_lens);
}

// Deletes one record per call, the match with the given number counting from 0. The remaining
// matches then move up by one, so deleting all of them means repeating occurrence 0 until
// DBR_REC_NOT_FOUND.
int32_t db_delete_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                      const void *const *ppv_key_values, uint16_t ui2_occurrence) {
    if (ui1_key_count == 0 || pe_keys == nullptr || ppv_key_values == nullptr) return DBR_INV_ARG;
    const ClientRef ref(h_client);
    const ChangeCall change(ref);
    if (change.code() != DBR_OK) return change.code();
    Client *client = ref.client();
    DbObj *obj = client->pt_obj;
    if (check_search(obj, ui1_key_count, pe_keys, nullptr) != DBR_OK) return DBR_INV_ARG;
    Cursor cur{};
    mem_cursor_start(obj->pt_mem, &cur);
    uint8_t *rec = nullptr;
    for (uint32_t n = 0; n <= ui2_occurrence; ++n) {
        if (find_linear(obj, &rec, ui1_key_count, pe_keys, ppv_key_values, nullptr, &cur) != DBR_OK) {
            return DBR_REC_NOT_FOUND;
        }
    }
    // Must come before the slot is freed: mem_free_slot zeroes the record, and with it the ids of
    // the strings and blobs to release.
    release_record_refs(obj, rec);
    // Needs the cursor of this very search, since the block is taken from it.
    mem_free_slot(obj->pt_mem, &cur, rec);
    ++obj->ui2_deleted;
    // The new version makes a reader that is stepping through occurrences get DBR_MODIFIED instead
    // of skipping a record.
    version_advance(obj);
    --obj->ui2_rec_count;
    return DBR_OK;
}

// Goes through the variant with lengths, so a null length array is refused here.
int32_t x_db_read_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                      const void *const *ppv_key_values, const DB_SEARCH_PARM_T *pt_parms, uint8_t ui1_field_count,
                      const DB_FIELD_T *pe_types, void *const *ppv_out, uint16_t *pui2_lens, uint16_t ui2_occurrence,
                      uint32_t *pui4_version) {
    return db_read_rec_v2(h_client, ui1_key_count, pe_keys, ppv_key_values, pt_parms, ui1_field_count, pe_types,
                          ppv_out, pui2_lens, ui2_occurrence, pui4_version);
}

// A null length array is accepted here, unlike in the read and update calls of this group.
int32_t x_db_write_rec(HANDLE_T h_client, const void *const *ppv_key_values, const void *const *ppv_values,
                       const uint16_t *pui2_lens, uint8_t ui1_mode) {
    return db_write_rec_v2(h_client, ppv_key_values, ppv_values, pui2_lens, ui1_mode);
}

int32_t x_db_update_rec(HANDLE_T h_client, const void *const *ppv_key_values, uint8_t ui1_count,
                        const DB_FIELD_T *pe_types, const void *const *ppv_values, const uint16_t *pui2_lens) {
    return db_update_rec_v2(h_client, ppv_key_values, ui1_count, pe_types, ppv_values, pui2_lens);
}

int32_t x_db_delete_rec(HANDLE_T h_client, uint8_t ui1_key_count, const DB_FIELD_T *pe_keys,
                        const void *const *ppv_key_values, uint16_t ui2_occurrence) {
    return db_delete_rec(h_client, ui1_key_count, pe_keys, ppv_key_values, ui2_occurrence);
}

}  // extern "C"
