// Record database core shared by the entry points: name table, internal
// lock, object and client records.
#ifndef TVMW_DATA_CDB_LIB_H
#define TVMW_DATA_CDB_LIB_H

#include "data/cdb_internal.h"

extern "C" int32_t cdb_handle_free_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                      uint8_t ui1_flag);

namespace tvmw::db {

constexpr size_t kNameLen = 31;

struct NameEntry {
    DbObj *pt_obj;  // nullptr: free entry
    char s_name[kNameLen + 1];
};

// The process-wide recursive lock of the name table, handle lists and
// notification walks, for a scope.
class InternalLock {
public:
    InternalLock();
    ~InternalLock();
    InternalLock(const InternalLock &) = delete;
    InternalLock &operator=(const InternalLock &) = delete;
};

bool core_ready();
int32_t core_init(uint16_t ui2_count);

// Under the internal lock.
NameEntry *name_find(const char *ps_name);
NameEntry *name_free_entry();
void name_store(NameEntry *pt_entry, DbObj *pt_obj, const char *ps_name);
void name_clear(NameEntry *pt_entry);

// A new object with one hold, its field arrays and its read/write lock.
DbObj *obj_new(uint8_t ui1_field_count);
void obj_delete(DbObj *pt_obj);

// A client record (holding its object) and its handle, linked into the
// object's list: DBR_OUT_OF_MEMORY, DBR_OUT_OF_HANDLES or DBR_FAIL.
int32_t client_handle_new(DbObj *pt_obj, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client);
void client_delete(Client *pt_client);

// Calls every other client's callback (reason 3: frees every other handle
// first), under the internal lock.
void notify_all(HANDLE_T h_orig, DbObj *pt_obj, uint32_t ui4_reason, uint32_t ui4_data, uint32_t ui4_version);

}  // namespace tvmw::db

#endif  // TVMW_DATA_CDB_LIB_H
