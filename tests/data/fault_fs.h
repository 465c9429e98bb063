// The storage tests' in-memory file system (tests/storage/fixture_fs.h) with
// failures planned per kind of call: the Nth write, close of a written file
// (where a volume reports a failed sync), rename, delete, truncation or
// creation fails with a device error and changes nothing. It mounts devices
// whose names begin with "flt"; the power cut of the fixture (after N bytes
// or N namespace steps) applies to it too.
#ifndef TVMW_TESTS_DATA_FAULT_FS_H
#define TVMW_TESTS_DATA_FAULT_FS_H

#include <cstring>
#include <mutex>
#include <set>

#include "tests/storage/fixture_fs.h"

namespace tvmw::test::fault {

namespace fx = tvmw::test::fixture;

// Kinds of call a plan can fail.
enum class Call : uint8_t { kWrite, kSync, kRename, kDelete, kTruncate, kCreate, kCount };

struct Plan {
    std::mutex m;
    Call kind = Call::kCount;  // none
    int64_t left = -1;         // calls of the kind to pass before the one that fails
    bool hit = false;
    std::set<const FM_XENTRY_T *> written;  // entries written since their last close
};

inline Plan &plan() {
    static tvmw::util::NeverDestroyed<Plan> p;
    return *p;
}

// The nth call (from 0) of that kind fails; n < 0: none.
inline void fail_nth(Call e_kind, int64_t n) {
    std::lock_guard<std::mutex> g(plan().m);
    plan().kind = n >= 0 ? e_kind : Call::kCount;
    plan().left = n;
    plan().hit = false;
}

// Whether the planned failure happened.
inline bool failed() {
    std::lock_guard<std::mutex> g(plan().m);
    return plan().hit;
}

inline bool fails(Call e_kind) {
    std::lock_guard<std::mutex> g(plan().m);
    Plan &p = plan();
    if (p.kind != e_kind || p.left < 0) return false;
    if (p.left-- != 0) return false;
    p.hit = true;
    return true;
}

inline int32_t write(FM_RW_REQ_T *r) {
    if (fails(Call::kWrite)) return FMR_DEVICE_ERROR;
    {
        std::lock_guard<std::mutex> g(plan().m);
        plan().written.insert(r->pt_xent);
    }
    return fx::write(r);
}

// The close of an entry written through reports the sync's failure, as the
// Linux back end does.
inline int32_t close(FM_XENTRY_T *e) {
    bool was_written = false;
    {
        std::lock_guard<std::mutex> g(plan().m);
        was_written = plan().written.erase(e) != 0;
    }
    if (was_written && fails(Call::kSync)) return FMR_DEVICE_ERROR;
    return fx::close(e);
}

inline int32_t rename(FM_RENAME_ARG_T *a) { return fails(Call::kRename) ? FMR_DEVICE_ERROR : fx::rename(a); }
inline int32_t del(FM_DELETE_ARG_T *a) { return fails(Call::kDelete) ? FMR_DEVICE_ERROR : fx::del(a); }
inline int32_t make_entry(FM_CREATE_ARG_T *a) { return fails(Call::kCreate) ? FMR_DEVICE_ERROR : fx::make_entry(a); }
inline int32_t set_info(FM_SET_INFO_ARG_T *a) {
    if (a->pt_info->ui8_size != FM_SET_INFO_UNCHANGED_SIZE && fails(Call::kTruncate)) return FMR_DEVICE_ERROR;
    return fx::set_info(a);
}

inline const FM_XENT_OPS_T kOps = [] {
    FM_XENT_OPS_T o = fx::kOps;
    o.pf_write = write;
    o.pf_close = close;
    o.pf_rename = rename;
    o.pf_delete = del;
    o.pf_make_entry = make_entry;
    o.pf_set_info = set_info;
    return o;
}();

inline int32_t mount(FM_MOUNT_ARG_T *a) {
    const char *name = a->pt_dev_xent != nullptr ? a->pt_dev_xent->ps_name : "";
    if (std::strncmp(name, "flt", 3) != 0) return FMR_INVAL;
    fx::Node *root = fx::new_node("/", true, nullptr);
    auto *h = static_cast<fx::Holder *>(x_mem_alloc(sizeof(fx::Holder)));
    if (h == nullptr) return FMR_CORE;
    h->node = root;
    FM_XENTRY_T *r = a->pt_mount->pt_root_xent;
    r->pv_fs_node = h;
    r->pt_fs_ops = a->pt_mount->pt_fs_reg->pt_fs_ops;
    r->pt_xent_ops = &kOps;
    a->pt_mount->t_fs_info.ui4_fs_type = 8;
    a->pt_mount->t_fs_info.ui8_blk_size = 512;
    a->pt_mount->t_fs_info.ui8_total_blk = a->pt_mount->t_fs_info.ui8_free_blk = a->pt_mount->t_fs_info.ui8_avail_blk =
        128 * 1024;
    return FMR_OK;
}

inline const FM_FS_OPS_T kFsOps = {nullptr, nullptr, mount, fx::umount};

// Registers the file system once per program (type 8).
inline void register_once() {
    static FM_FS_REG_T reg{"faultfs", 8, 0, &kFsOps, nullptr, nullptr};
    static bool done = false;
    if (!done) {
        done = true;
        (void)fm_reg_fs(&reg);  // a second registration of type 8 is refused, which is fine
    }
}

}  // namespace tvmw::test::fault

#endif
