// Record database entry points: create, open, delete, locks, common data,
// version, compare registry and the content copy.
#include <cstring>

#include "data/cdb_file_fmt.h"
#include "data/cdb_lib.h"
#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_rwl.h"

using namespace tvmw::db;

namespace {

constexpr char kApi[] = "cdb_api";

// The write lock through a resolved client, for the registration calls that
// change the definition's functions while readers may be sorting.
class RegistryWrite {
public:
    explicit RegistryWrite(const DbObj *pt_obj) : h_rwl_(pt_obj->h_rwl) {
        code_ = take_write_lock(h_rwl_);
        ok_ = code_ == DBR_OK;
    }
    ~RegistryWrite() {
        if (ok_ && release_write(h_rwl_) != RWLR_OK) cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, 0x20);
    }
    RegistryWrite(const RegistryWrite &) = delete;
    RegistryWrite &operator=(const RegistryWrite &) = delete;
    bool ok() const { return ok_; }
    int32_t code() const { return code_; }

private:
    HANDLE_T h_rwl_;
    bool ok_ = false;
    int32_t code_ = DBR_INV_HANDLE;
};

// A write lock the caller holds, released when the scope ends (or before,
// by let_go), with a hold on its database until the scope ends.
// Notifications run inside: a client may delete the database there (the
// caller's handle and record go with it, and so would the object) or end
// its thread, and the lock is released all the same, from a live object.
class WriteRelease {
public:
    WriteRelease(DbObj *pt_obj, uint32_t ui4_reason, bool b_release = true)
        : pt_obj_(pt_obj), h_rwl_(pt_obj->h_rwl), ui4_reason_(ui4_reason), b_release_(b_release) {
        obj_hold(pt_obj_);
    }
    ~WriteRelease() {
        let_go();
        obj_drop(pt_obj_);
    }
    WriteRelease(const WriteRelease &) = delete;
    WriteRelease &operator=(const WriteRelease &) = delete;
    // The write lock goes now (the "unlocked" notice comes after it); the
    // hold stays.
    void let_go() {
        if (!b_release_) return;
        b_release_ = false;
        if (release_write(h_rwl_) != RWLR_OK) cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, ui4_reason_);
    }

private:
    DbObj *pt_obj_;
    HANDLE_T h_rwl_;
    uint32_t ui4_reason_;
    bool b_release_;
};

int32_t create_db(uint16_t ui2_max_records, uint8_t ui1_mem_policy, const char *ps_name, uint8_t ui1_field_count,
                  const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, void *pv_tag,
                  DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    if (ph_client == nullptr) return DBR_INV_ARG;
    *ph_client = NULL_HANDLE;
    if (ui2_max_records == 0 || ui1_field_count == 0 || ps_name == nullptr || pt_fields == nullptr ||
        pe_key_types == nullptr || ui1_key_count == 0 || ui1_key_count > kMaxKeys ||
        ui1_mem_policy > DB_MEM_POLICY_GROW) {
        return DBR_INV_ARG;
    }
    for (uint8_t i = 0; i < ui1_field_count; ++i) {
        if (!kind_valid(pt_fields[i].e_field_type)) return DBR_INV_ARG;
    }
    // Every key names a field: a key no record carries would match nothing,
    // and writes by key would add duplicates.
    for (uint8_t k = 0; k < ui1_key_count; ++k) {
        uint8_t i = 0;
        while (i < ui1_field_count && pt_fields[i].e_field_type != pe_key_types[k]) ++i;
        if (i == ui1_field_count) return DBR_INV_ARG;
    }
    if (!core_ready()) return DBR_FAIL;

    InternalLock guard;
    if (name_find(ps_name) != nullptr) return DBR_NAME_EXISTS;
    NameEntry *entry = name_free_entry();
    if (entry == nullptr) return DBR_OUT_OF_MEMORY;

    DbObj *obj = obj_new(ui1_field_count);
    if (obj == nullptr) return DBR_OUT_OF_MEMORY;
    obj->ui1_key_count = ui1_key_count;
    for (uint8_t i = 0; i < ui1_key_count; ++i) obj->ae_keys[i] = pe_key_types[i];
    obj->ui2_max_recs = ui2_max_records;
    int32_t r = record_def_create(obj, ui1_field_count, pt_fields);
    if (r == DBR_OK) r = mem_mgr_init(&obj->pt_mem, obj->ui2_rec_width, ui2_max_records, ui1_mem_policy);
    if (r == DBR_OK) r = client_handle_new(obj, pv_tag, pf_nfy, ph_client);
    if (r != DBR_OK) {
        obj_drop(obj);
        // The definition's own refusals keep their code; the rest is memory.
        return r == DBR_INV_ARG || r == DBR_OUT_OF_HANDLES || r == DBR_FAIL ? r : DBR_OUT_OF_MEMORY;
    }
    obj->h_creator = *ph_client;
    name_store(entry, obj, ps_name);  // the entry takes over the object's first hold
    return DBR_OK;
}

int32_t delete_db(HANDLE_T h_client, const char *ps_name) {
    if (ps_name == nullptr) return DBR_INV_ARG;
    if (!core_ready()) return DBR_NOT_FOUND;
    DbObj *obj = nullptr;
    {
        InternalLock guard;
        NameEntry *entry = name_find(ps_name);
        if (entry == nullptr) return DBR_NOT_FOUND;
        ClientRef ref(h_client);
        if (!ref.ok() || ref.obj() != entry->pt_obj) return DBR_INV_HANDLE;
        obj = entry->pt_obj;
        obj_hold(obj);
    }
    // The write lock comes first: a failed lock leaves the name registered.
    const int32_t r_lock = take_write_lock(obj->h_rwl);
    if (r_lock != DBR_OK) {
        obj_drop(obj);
        return r_lock;
    }
    {
        InternalLock guard;
        NameEntry *entry = name_find(ps_name);
        if (entry == nullptr || entry->pt_obj != obj) cdb_fatal(kApi, __LINE__, ABORT_KIND_STATE, 0x21);
        name_clear(entry);
    }
    // We hold it: only marks it and wakes its waiters (invalid handle). The
    // object's pin keeps its value until the object's last hold goes: a
    // call that holds the object and asks for the lock later finds the mark.
    (void)rwl_delete_lock(obj->h_rwl);
    // The delete ends from a guard: a client's thread may end inside the
    // "deleted" notification, and the lock, the caller's handle and the
    // holds go all the same.
    struct Finish {
        DbObj *obj;
        HANDLE_T h_client;
        ~Finish() {
            if (release_write(obj->h_rwl) != RWLR_OK) cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, 0x22);
            (void)handle_free(h_client, 1);  // the caller's record goes with its handle
            obj_drop(obj);                   // the name table's hold
            obj_drop(obj);                   // ours
        }
        Finish(const Finish &) = delete;
        Finish &operator=(const Finish &) = delete;
    } finish{obj, h_client};
    notify_all(h_client, obj, DB_NFY_REASON_DELETED, 0, obj->ui4_version);
    return DBR_OK;
}

}  // namespace

extern "C" {

int32_t db_core_init(uint16_t ui2_count) { return core_init(ui2_count); }

int32_t db_create(uint16_t ui2_max_records, uint8_t ui1_mem_policy, const char *ps_name, uint8_t ui1_field_count,
                  const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types, void *pv_tag,
                  DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    return create_db(ui2_max_records, ui1_mem_policy, ps_name, ui1_field_count, pt_fields, ui1_key_count, pe_key_types,
                     pv_tag, pf_nfy, ph_client);
}

int32_t db_get_handle_by_name(const char *ps_name, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    if (ps_name == nullptr || ph_client == nullptr) return DBR_INV_ARG;
    *ph_client = NULL_HANDLE;
    if (!core_ready()) return DBR_NOT_FOUND;
    InternalLock guard;
    NameEntry *entry = name_find(ps_name);
    if (entry == nullptr) return DBR_NOT_FOUND;
    return client_handle_new(entry->pt_obj, pv_tag, pf_nfy, ph_client);
}

int32_t db_delete(HANDLE_T h_client, const char *ps_name) { return delete_db(h_client, ps_name); }

// The thread's read holds are noted, so that its own later call that takes
// the write lock answers DBR_WOULD_BLOCK instead of waiting for itself, and
// with the handle they went through, so that its free lets them go.
int32_t db_read_lock(HANDLE_T h_client) {
    const ClientRef ref(h_client);
    return client_read_lock(ref);
}

int32_t db_read_unlock(HANDLE_T h_client) {
    const ClientRef ref(h_client);
    return client_read_unlock(ref);
}

int32_t db_write_lock(HANDLE_T h_client) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    DbObj *obj = ref.obj();
    const int32_t r = take_write_lock(obj->h_rwl);
    if (r != DBR_OK) return r;
    Client *client = ref.client();
    {
        // A change under way until the counts are reset: a free of the
        // handle meanwhile lets the lock go only after it.
        client->ui4_changes.fetch_add(1);
        struct Counted {
            Client *client;
            ~Counted() { client->ui4_changes.fetch_sub(1); }
            Counted(const Counted &) = delete;
            Counted &operator=(const Counted &) = delete;
        } const counted{client};
        client->ui8_owner = tvmw::os::thread_uid();
        // The handle freed while this call waited (the host's x_handle_free
        // from another thread): the lock goes on to the next waiter, and the
        // call answers. Whichever of the free and this call takes the owner
        // back lets the lock go.
        if (client->b_freed.load()) {
            if (client->ui8_owner.exchange(0) != 0 && release_write(obj->h_rwl) != RWLR_OK) {
                cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, 0x28);
            }
            return DBR_INV_HANDLE;
        }
        obj->ui2_deleted = 0;
        obj->ui2_updated = 0;
        obj->ui2_added = 0;
        obj->ui1_common_changed = 0;
    }
    // A client whose "locked" notice ends this thread takes the caller with
    // it: the lock, which nobody could let go any more, goes as the thread
    // unwinds (when the caller's handle is gone by then, the lock went with
    // it).
    struct Unwound {
        Client *client;  // held by ref, which ends after this
        HANDLE_T h_rwl;
        bool b_returned;
        ~Unwound() {
            if (b_returned || client->ui8_owner.exchange(0) == 0) return;
            if (release_write(h_rwl) != RWLR_OK) cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, 0x27);
        }
        Unwound(const Unwound &) = delete;
        Unwound &operator=(const Unwound &) = delete;
    } unwound{client, obj->h_rwl, false};
    notify_all(h_client, obj, DB_NFY_REASON_LOCKED, 0, obj->ui4_version);
    unwound.b_returned = true;
    return DBR_OK;
}

int32_t db_write_unlock(HANDLE_T h_client) {
    const ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    Client *client = ref.client();
    uint64_t ui8_owner = tvmw::os::thread_uid();
    if (!client->ui8_owner.compare_exchange_strong(ui8_owner, 0)) {
        // The client's write lock is not this thread's: its handle was
        // freed meanwhile (the lock went with it), or the value went to
        // another client since, whose lock (if any) stays its own.
        if (not_the_writers_value(ref)) return DBR_INV_HANDLE;
        cdb_fatal(kApi, __LINE__, ABORT_KIND_LOCK, 0x24);
    }
    DbObj *obj = client->pt_obj;
    WriteRelease release(obj, 0x25);
    uint32_t flags = 0;
    if (obj->ui2_updated != 0) flags |= DB_NFY_FLAG_UPDATED;
    if (obj->ui2_deleted != 0) flags |= DB_NFY_FLAG_DELETED;
    if (obj->ui2_added != 0) flags |= DB_NFY_FLAG_ADDED;
    if (obj->ui1_common_changed != 0) flags |= DB_NFY_FLAG_COMMON;
    const uint32_t ui4_version = obj->ui4_version;
    // The notice says the lock is free: a client may wait there for a
    // thread that reads the database.
    release.let_go();
    notify_all(h_client, obj, DB_NFY_REASON_UNLOCKED, flags, ui4_version);
    return DBR_OK;
}

int32_t db_clean(HANDLE_T h_client) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    DbObj *obj = ref.obj();
    // A caller that holds the write lock cleans under it; any other takes it
    // for the clean, waiting for the readers as a write does, so that no
    // reader sees its records go.
    const bool b_take = rwl_write_lock_grabbed(obj->h_rwl) == 0;
    const int32_t r = b_take ? take_write_lock(obj->h_rwl) : DBR_OK;
    if (r != DBR_OK) return r;
    WriteRelease release(obj, 0x26, b_take);
    notify_all(h_client, obj, DB_NFY_REASON_LOCKED, DB_NFY_FLAG_DELETED, obj->ui4_version);
    // A client may have deleted the database there, or freed this caller's
    // handle: the caller's record went with it, and nothing is left to clean.
    Client *client = ref.client();  // held by ref, freed handle or not
    if (client->b_freed.load()) return DBR_INV_HANDLE;
    mem_remove_all(obj->pt_mem);
    if (obj->pt_str != nullptr) (void)x_str_buf_del_all_string(obj->pt_str);  // always 0 on a buffer
    if (obj->pt_blob != nullptr) (void)x_mem_buf_del_all_objects(obj->pt_blob);
    sl_delete(client->pt_sl);
    client->pt_sl = nullptr;
    client->ui4_sorted_cursor = 0;
    if (obj->ui2_rec_count != 0) version_advance(obj);
    obj->ui2_deleted = obj->ui2_rec_count;
    obj->ui2_rec_count = 0;
    const uint32_t ui4_version = obj->ui4_version;
    release.let_go();  // the lock this clean took; a caller's own stays held
    notify_all(h_client, obj, DB_NFY_REASON_UNLOCKED, DB_NFY_FLAG_DELETED, ui4_version);
    return DBR_OK;
}

int32_t db_read_common(HANDLE_T h_client, void *pv_dest, uint32_t ui4_size) {
    if (pv_dest == nullptr) return DBR_INV_ARG;
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const DbObj *obj = ref.obj();
    if (ui4_size < obj->ui2_common_len) return DBR_OUT_OF_MEMORY;
    if (obj->ui2_common_len != 0) std::memcpy(pv_dest, obj->pui1_common, obj->ui2_common_len);
    return DBR_OK;
}

int32_t db_write_common(HANDLE_T h_client, const void *pv_src, uint16_t ui2_len) {
    if (pv_src == nullptr || ui2_len == 0) return DBR_INV_ARG;
    const ClientRef ref(h_client);
    const ChangeCall change(ref);
    if (change.code() != DBR_OK) return change.code();
    Client *client = ref.client();
    DbObj *obj = client->pt_obj;
    if (obj->ui2_common_len == ui2_len && std::memcmp(obj->pui1_common, pv_src, ui2_len) == 0) return DBR_OK;
    void *block = x_mem_realloc(obj->pui1_common, ui2_len);
    if (block == nullptr) return DBR_OUT_OF_MEMORY;
    obj->pui1_common = static_cast<uint8_t *>(block);
    std::memcpy(obj->pui1_common, pv_src, ui2_len);
    obj->ui2_common_len = ui2_len;
    version_advance(obj);
    obj->ui1_common_changed = 1;
    return DBR_OK;
}

int32_t db_common_size(HANDLE_T h_client, uint16_t *pui2_len) {
    if (pui2_len == nullptr) return DBR_INV_ARG;
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    *pui2_len = ref.obj()->ui2_common_len;
    return DBR_OK;
}

int32_t db_get_info(HANDLE_T h_client, DB_INFO_T *pt_info) {
    if (pt_info == nullptr) return DBR_INV_ARG;
    ReadRef ref(h_client);
    if (!ref.ok()) return ref.code();
    const DbObj *obj = ref.obj();
    std::memset(pt_info, 0, sizeof *pt_info);
    {
        const ListTurn turn(ref.client());
        if (!turn.ok()) return DBR_WOULD_BLOCK;
        const SortList *sl = ref.client()->pt_sl;
        pt_info->ui4_sort_version = sl != nullptr ? sl->ui4_version : 0;
    }
    pt_info->ui4_db_version = obj->ui4_version;
    pt_info->ui4_max_records = obj->ui2_max_recs;
    pt_info->ui4_record_count = obj->ui2_rec_count;
    pt_info->ui2_record_width = obj->ui2_rec_width;
    pt_info->ui2_deleted = obj->ui2_deleted;
    pt_info->ui2_updated = obj->ui2_updated;
    pt_info->ui2_added = obj->ui2_added;
    if (obj->pt_str != nullptr) {
        pt_info->ui4_str_buf_size = obj->pt_str->ui4_data_sz;
        pt_info->ui4_str_buf_used = obj->pt_str->ui4_used;
        pt_info->ui2_str_buf_entries = obj->pt_str->ui2_id_tbl_sz;
        pt_info->ui2_str_buf_entries_used = obj->pt_str->ui2_ids_used;
    }
    return DBR_OK;
}

int32_t db_set_data_version_id(HANDLE_T h_client, uint32_t ui4_version) {
    if (ui4_version == 0) return DBR_INV_ARG;  // 0 means "no version" to every reader
    const ClientRef ref(h_client);
    const ChangeCall change(ref);
    if (change.code() != DBR_OK) return change.code();
    Client *client = ref.client();
    client->pt_obj->ui4_version = ui4_version;
    // The version may come back to one the size cache holds, with other
    // content by now.
    file::size_cache_clear(client->pt_obj);
    return DBR_OK;
}

int32_t db_set_db_ver_num(HANDLE_T h_client, uint32_t ui4_version) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    ref.obj()->ui4_version = ui4_version;
    file::size_cache_clear(ref.obj());  // as above
    return DBR_OK;
}

int32_t db_get_database_obj(HANDLE_T h_client, void **ppv_db_obj) {
    if (ppv_db_obj == nullptr) return DBR_INV_ARG;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    *ppv_db_obj = ref.obj();
    return DBR_OK;
}

int32_t db_reg_cmp_fcts(HANDLE_T h_client, DB_CMP_FCT_T pf_sort, DB_CMP_FCT_T pf_search, void *pv_tag) {
    if ((pf_sort == nullptr) != (pf_search == nullptr)) return DBR_INV_ARG;
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    RegistryWrite lock(ref.obj());
    if (!lock.ok()) return lock.code();
    DbObj *obj = ref.obj();
    if (obj->pv_cmp_tag != pv_tag) x_mem_free(obj->pv_cmp_tag);
    obj->pf_sort = pf_sort;
    obj->pf_search = pf_search;
    obj->pv_cmp_tag = pv_tag;
    return DBR_OK;
}

int32_t db_unreg_cmp_fcts(HANDLE_T h_client) { return db_reg_cmp_fcts(h_client, nullptr, nullptr, nullptr); }

int32_t db_has_global_cmp_fcts(HANDLE_T h_client) {
    ReadRef ref(h_client);
    if (!ref.ok()) return 0;
    return ref.obj()->pf_sort != nullptr && ref.obj()->pf_search != nullptr ? 1 : 0;
}

int32_t db_reg_persistent_write_fct(HANDLE_T h_client, DB_PERSISTENT_WRITE_FCT_T pf_write) {
    ClientRef ref(h_client);
    if (!ref.ok()) return DBR_INV_HANDLE;
    RegistryWrite lock(ref.obj());
    if (!lock.ok()) return lock.code();
    ref.obj()->pf_persist = pf_write;
    return DBR_OK;
}

int32_t x_db_create(uint16_t ui2_max_records, uint8_t ui1_mem_policy, const char *ps_name, uint8_t ui1_field_count,
                    const DB_FIELD_INFO_T *pt_fields, uint8_t ui1_key_count, const DB_FIELD_T *pe_key_types,
                    void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    return db_create(ui2_max_records, ui1_mem_policy, ps_name, ui1_field_count, pt_fields, ui1_key_count, pe_key_types,
                     pv_tag, pf_nfy, ph_client);
}
int32_t x_db_get_handle_by_name(const char *ps_name, void *pv_tag, DB_NFY_FCT_T pf_nfy, HANDLE_T *ph_client) {
    return db_get_handle_by_name(ps_name, pv_tag, pf_nfy, ph_client);
}
int32_t x_db_delete(HANDLE_T h_client, const char *ps_name) { return db_delete(h_client, ps_name); }
int32_t x_db_read_lock(HANDLE_T h_client) { return db_read_lock(h_client); }
int32_t x_db_read_unlock(HANDLE_T h_client) { return db_read_unlock(h_client); }
int32_t x_db_write_lock(HANDLE_T h_client) { return db_write_lock(h_client); }
int32_t x_db_write_unlock(HANDLE_T h_client) { return db_write_unlock(h_client); }
int32_t x_db_clean(HANDLE_T h_client) { return db_clean(h_client); }

}  // extern "C"

namespace tvmw::db {

// Replaces the destination's content with the source's. Everything new is
// built first, so a shortage of memory answers -2 and changes nothing.
int32_t copy_data(DbObj *pt_src, DbObj *pt_dst) {
    if (pt_src->ui2_rec_width != pt_dst->ui2_rec_width || pt_src->ui1_field_count != pt_dst->ui1_field_count) {
        return DBR_FAIL;
    }
    for (uint8_t i = 0; i < pt_src->ui1_field_count; ++i) {
        if (pt_src->pt_fields[i].e_field_type != pt_dst->pt_fields[i].e_field_type ||
            pt_src->pt_fields[i].ui2_num_element != pt_dst->pt_fields[i].ui2_num_element ||
            pt_src->pui2_offs[i] != pt_dst->pui2_offs[i] || pt_src->pui2_widths[i] != pt_dst->pui2_widths[i]) {
            return DBR_FAIL;
        }
    }
    STR_BUF_T *str = nullptr;
    MEM_BUF_T *blob = nullptr;
    MemMgr *mem = nullptr;
    uint8_t *common = nullptr;
    bool b_ok = true;
    if (pt_src->pt_str != nullptr) b_ok = (str = x_str_buf_dup(pt_src->pt_str)) != nullptr;
    if (b_ok && pt_src->pt_blob != nullptr) b_ok = (blob = x_mem_buf_dup(pt_src->pt_blob)) != nullptr;
    if (b_ok) {
        b_ok = mem_mgr_init(&mem, pt_dst->pt_mem->ui4_width, pt_dst->pt_mem->ui4_slots, pt_dst->pt_mem->ui4_policy) ==
               DBR_OK;
    }
    uint32_t ui4_count = 0;
    if (b_ok) b_ok = mem_copy(pt_src->pt_mem, mem, &ui4_count) == DBR_OK;
    if (b_ok && pt_src->ui2_common_len != 0) {
        b_ok = (common = static_cast<uint8_t *>(x_mem_alloc(pt_src->ui2_common_len))) != nullptr;
        if (b_ok) std::memcpy(common, pt_src->pui1_common, pt_src->ui2_common_len);
    }
    if (!b_ok) {
        if (str != nullptr) (void)x_str_buf_free(str);    // always 0
        if (blob != nullptr) (void)x_mem_buf_free(blob);  // always 0
        mem_delete(mem);
        x_mem_free(common);
        return DBR_OUT_OF_MEMORY;
    }
    if (str != nullptr) {
        if (pt_dst->pt_str != nullptr) (void)x_str_buf_free(pt_dst->pt_str);  // always 0
        pt_dst->pt_str = str;
    }
    if (blob != nullptr) {
        if (pt_dst->pt_blob != nullptr) (void)x_mem_buf_free(pt_dst->pt_blob);  // always 0
        pt_dst->pt_blob = blob;
    }
    mem_delete(pt_dst->pt_mem);
    pt_dst->pt_mem = mem;
    const uint32_t ui4_next = pt_dst->ui4_version + 1 == 0 ? 1 : pt_dst->ui4_version + 1;
    pt_dst->ui4_version = pt_src->ui4_version > ui4_next ? pt_src->ui4_version : ui4_next;
    pt_dst->ui2_deleted = pt_dst->ui2_rec_count;
    pt_dst->ui2_added = static_cast<uint16_t>(ui4_count);
    pt_dst->ui2_rec_count = static_cast<uint16_t>(ui4_count);
    if (common != nullptr) {
        x_mem_free(pt_dst->pui1_common);
        pt_dst->pui1_common = common;
        pt_dst->ui2_common_len = pt_src->ui2_common_len;
    }
    return DBR_OK;
}

}  // namespace tvmw::db

extern "C" int32_t db_copy_data(void *pv_src_obj, void *pv_dst_obj) {
    if (pv_src_obj == nullptr || pv_dst_obj == nullptr) return DBR_INV_ARG;
    return copy_data(static_cast<DbObj *>(pv_src_obj), static_cast<DbObj *>(pv_dst_obj));
}
