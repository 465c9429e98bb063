// An in-memory file system for the layer's tests: optional slots left
// empty, an asynchronous slot that refuses, a read (or a write) held at a
// gate, a read that fails, a short write, and a power cut. It mounts
// devices whose names begin with "fix", with room for 64 MiB ("fixnoread..."
// and "fixnorename..." without that slot, "fixreplace..." renaming over a
// file).
#ifndef TVMW_TESTS_STORAGE_FIXTURE_FS_H
#define TVMW_TESTS_STORAGE_FIXTURE_FS_H

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "x_fm_ufs.h"
#include "util/never_destroyed.h"
#include "x_mem.h"

namespace tvmw::test::fixture {

struct Node {
    std::string name;
    bool dir = false;
    std::string data;
    Node *parent = nullptr;
    std::map<std::string, Node *> children;
};

struct Holder {
    Node *node;
};

struct State {
    std::mutex m;  // guards the nodes (different directories change at once)
    std::vector<std::unique_ptr<Node>> nodes;
    // The gates: while closed, reads (or writes) wait at them.
    std::mutex gate_m;
    std::condition_variable gate_cv;
    bool gate_closed = false;
    bool write_gate_closed = false;
    int readers_at_gate = 0;
    int writers_at_gate = 0;
    bool no_read_slot = false;
    // The power cut (guarded by m): after cut_bytes more bytes written, or
    // cut_steps more namespace steps (create, delete, rename, truncate),
    // every later call fails and the content stays as it was at the cut, as
    // the disk after the restart. -1: no cut planned.
    int64_t cut_bytes = -1;
    int64_t cut_steps = -1;
    bool cut = false;
    // A short write (guarded by m): after short_after more writes, the next
    // takes at most short_take bytes (0: none) and still answers success,
    // as a full volume or a driver may. -1: none planned.
    int64_t short_after = -1;
    uint32_t short_take = 0;
    // Failing reads (guarded by m): after read_fail_after more reads, the
    // next read_fail_times fail with a device error (-1: every one from then
    // on), as a bad block or a pulled stick does. -1: none planned.
    int64_t read_fail_after = -1;
    int64_t read_fail_times = 0;
    int64_t reads_failed = 0;  // since the last plan
};

// Never destroyed: a program may end while a call waits at the gate.
inline State &st() {
    static tvmw::util::NeverDestroyed<State> s;
    return *s;
}

// Plans a cut (-1, -1: none) and brings the power back.
inline void power_plan(int64_t bytes, int64_t steps) {
    std::lock_guard<std::mutex> g(st().m);
    st().cut_bytes = bytes;
    st().cut_steps = steps;
    st().cut = false;
}
// Plans one short write (after, -1: none).
inline void short_write_plan(int64_t after, uint32_t take) {
    std::lock_guard<std::mutex> g(st().m);
    st().short_after = after;
    st().short_take = take;
}
// Plans failing reads (after, -1: none; times, -1: from then on).
inline void read_fail_plan(int64_t after, int64_t times) {
    std::lock_guard<std::mutex> g(st().m);
    st().read_fail_after = after;
    st().read_fail_times = times;
    st().reads_failed = 0;
}
inline int64_t reads_failed() {
    std::lock_guard<std::mutex> g(st().m);
    return st().reads_failed;
}
inline bool power_was_cut() {
    std::lock_guard<std::mutex> g(st().m);
    return st().cut;
}

// Under m: whether a namespace step may happen (false once cut).
inline bool step_allowed() {
    State &s = st();
    if (s.cut) return false;
    if (s.cut_steps == 0) {
        s.cut = true;
        return false;
    }
    if (s.cut_steps > 0) --s.cut_steps;
    return true;
}

inline Node *node_of(const FM_XENTRY_T *e) {
    auto *h = static_cast<Holder *>(e != nullptr ? e->pv_fs_node : nullptr);
    return h != nullptr ? h->node : nullptr;
}

inline Node *new_node(const std::string &name, bool dir, Node *parent) {
    std::lock_guard<std::mutex> g(st().m);
    st().nodes.push_back(std::make_unique<Node>());
    Node *n = st().nodes.back().get();
    n->name = name;
    n->dir = dir;
    n->parent = parent;
    if (parent != nullptr) parent->children[name] = n;
    return n;
}

// Null without memory (the library's allocator may be made to refuse).
inline FM_XENTRY_T *bind(Node *n, FM_XENTRY_T *parent) {
    auto *h = static_cast<Holder *>(x_mem_alloc(sizeof(Holder)));
    if (h == nullptr) return nullptr;
    h->node = n;
    FM_XENTRY_T *e = fm_get_new_xentry(n->name.c_str());
    if (e == nullptr) {
        x_mem_free(h);
        return nullptr;
    }
    e->pv_fs_node = h;
    e->ui4_mode = (n->dir ? FM_MODE_TYPE_DIR : FM_MODE_TYPE_FILE) | 0644;
    e->pt_parent = parent;
    e->pt_mount = parent->pt_mount;
    e->pt_fs_ops = parent->pt_fs_ops;
    e->pt_xent_ops = parent->pt_xent_ops;
    return e;
}

inline int32_t lookup(FM_LOOKUP_ARG_T *a) {
    Node *dir = node_of(a->pt_prnt);
    Node *c = nullptr;
    {
        std::lock_guard<std::mutex> g(st().m);
        if (st().cut) return FMR_CORE;
        auto it = dir->children.find(a->ps_name);
        if (it == dir->children.end()) return FMR_NO_ENTRY;
        c = it->second;
    }
    a->pt_xent = bind(c, a->pt_prnt);
    return a->pt_xent != nullptr ? FMR_OK : FMR_CORE;
}

// Waits while the gate is closed, counted at it.
inline void pass_gate(bool State::*closed, int State::*at) {
    State &s = st();
    std::unique_lock<std::mutex> g(s.gate_m);
    if (!(s.*closed)) return;
    ++(s.*at);
    s.gate_cv.notify_all();
    s.gate_cv.wait(g, [&s, closed] { return !(s.*closed); });
    --(s.*at);
}

inline int32_t read(FM_RW_REQ_T *r) {
    pass_gate(&State::gate_closed, &State::readers_at_gate);
    Node *n = node_of(r->pt_xent);
    State &s = st();
    std::lock_guard<std::mutex> g(s.m);
    if (s.cut) return FMR_CORE;
    if (s.read_fail_after > 0) {
        --s.read_fail_after;
    } else if (s.read_fail_after == 0 && s.read_fail_times != 0) {
        if (s.read_fail_times > 0) --s.read_fail_times;
        ++s.reads_failed;
        return FMR_DEVICE_ERROR;
    }
    if (r->ui8_offset >= n->data.size()) return FMR_EOF;
    size_t cnt = std::min<size_t>(r->ui4_count, n->data.size() - r->ui8_offset);
    std::memcpy(r->pv_data, n->data.data() + r->ui8_offset, cnt);
    r->ui4_done = static_cast<uint32_t>(cnt);
    return cnt < r->ui4_count ? FMR_EOF : FMR_OK;
}

inline int32_t write(FM_RW_REQ_T *r) {
    pass_gate(&State::write_gate_closed, &State::writers_at_gate);
    Node *n = node_of(r->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    if (st().cut) return FMR_CORE;
    uint32_t cnt = r->ui4_count;
    if (st().short_after >= 0 && st().short_after-- == 0) cnt = std::min(cnt, st().short_take);
    bool cut_now = st().cut_bytes >= 0 && st().cut_bytes < cnt;
    if (cut_now) cnt = static_cast<uint32_t>(st().cut_bytes);
    if (st().cut_bytes >= 0) st().cut_bytes -= cnt;
    if (n->data.size() < r->ui8_offset + cnt) n->data.resize(r->ui8_offset + cnt);
    std::memcpy(&n->data[r->ui8_offset], r->pv_data, cnt);
    r->ui4_done = cnt;
    if (cut_now) {
        st().cut = true;
        return FMR_CORE;
    }
    return FMR_OK;
}

// Refuses every asynchronous request; never calls back.
inline int32_t async_refuse(FM_RW_REQ_T *) { return FMR_CORE; }

inline int32_t lseek(FM_LSEEK_ARG_T *a) {
    int64_t pos = (a->ui1_whence == FM_SEEK_CUR ? static_cast<int64_t>(a->ui8_cur_pos) : 0) + a->i8_offset;
    if (pos < 0) return FMR_INVAL;
    a->ui8_cur_pos = static_cast<uint64_t>(pos);
    return FMR_OK;
}

inline int32_t close(FM_XENTRY_T *) { return FMR_OK; }

inline int32_t get_info(FM_FILE_INFO_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    *a->pt_info = FM_FILE_INFO_T{};
    a->pt_info->ui4_mode = a->pt_xent->ui4_mode;
    a->pt_info->ui8_size = n->data.size();
    a->pt_info->ui4_inode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n));
    return FMR_OK;
}

inline int32_t set_info(FM_SET_INFO_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    if (a->pt_info->ui8_size != FM_SET_INFO_UNCHANGED_SIZE) {
        if (!step_allowed()) return FMR_CORE;
        n->data.resize(a->pt_info->ui8_size);
    }
    return FMR_OK;
}

inline int32_t get_dir_info(FM_DIR_INFO_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    a->pt_info->ui4_dir_num = 2;
    a->pt_info->ui4_file_num = 0;
    for (auto &c : n->children) (c.second->dir ? a->pt_info->ui4_dir_num : a->pt_info->ui4_file_num)++;
    return FMR_OK;
}

inline int32_t make_entry(FM_CREATE_ARG_T *a) {
    Node *dir = node_of(a->pt_prnt);
    {
        std::lock_guard<std::mutex> g(st().m);
        if (dir->children.count(a->ps_name) != 0) return FMR_EXIST;
        if (!step_allowed()) return FMR_CORE;
    }
    uint32_t type = a->ui4_mode & FM_MODE_TYPE_MASK;
    if (type != FM_MODE_TYPE_DIR && type != FM_MODE_TYPE_FILE) return FMR_INVAL;
    Node *n = new_node(a->ps_name, type == FM_MODE_TYPE_DIR, dir);
    a->pt_new_xent = bind(n, a->pt_prnt);
    if (a->pt_new_xent != nullptr) return FMR_OK;
    // A create that fails leaves nothing behind, as on a Linux volume.
    std::lock_guard<std::mutex> g(st().m);
    dir->children.erase(n->name);
    n->parent = nullptr;
    return FMR_CORE;
}

inline int32_t read_dir(FM_READ_DIR_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    uint64_t i = 0;
    for (auto &c : n->children) {
        if (i++ < a->ui8_offset) continue;
        if (a->ui4_read_cnt == a->ui4_ent_cnt) return FMR_OK;
        FM_DIR_ENTRY_T &d = a->pt_dir_entry[a->ui4_read_cnt++];
        d.ui1_len = static_cast<uint8_t>(c.first.size());
        std::strcpy(d.s_name, c.first.c_str());
        ++a->ui8_offset;
    }
    return FMR_EOF;
}

inline int32_t del(FM_DELETE_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    std::lock_guard<std::mutex> g(st().m);
    if (n->dir && !n->children.empty()) return FMR_DIR_NOT_EMPTY;
    if (!step_allowed()) return FMR_CORE;
    if (n->parent != nullptr) n->parent->children.erase(n->name);
    n->parent = nullptr;
    return FMR_OK;
}

inline bool replaces_on_rename(const FM_XENTRY_T *e);

// Refuses a name the directory holds (-5), or, on a volume that replaces
// on rename, puts a file over another file in one step, as Linux does.
inline int32_t rename(FM_RENAME_ARG_T *a) {
    Node *n = node_of(a->pt_xent);
    Node *to = node_of(a->pt_prnt_to);
    std::lock_guard<std::mutex> g(st().m);
    auto there = to->children.find(a->ps_name);
    if (there != to->children.end() &&
        (!replaces_on_rename(a->pt_xent) || there->second->dir || n->dir || there->second == n)) {
        return FMR_EXIST;
    }
    if (!step_allowed()) return FMR_CORE;
    if (there != to->children.end()) {
        there->second->parent = nullptr;
        to->children.erase(there);
    }
    n->parent->children.erase(n->name);
    n->name = a->ps_name;
    n->parent = to;
    to->children[n->name] = n;
    return FMR_OK;
}

inline int32_t sync(FM_XENTRY_T *) { return FMR_OK; }
inline int32_t seek_dir(FM_SEEK_DIR_ARG_T *a) {
    a->ui8_offset = (a->ui1_whence == 1 ? 0 : a->ui8_offset) + a->ui4_count;
    return FMR_OK;
}

// open_dir, close_dir and free_fs_node stay empty.
inline const FM_XENT_OPS_T kOps = {lookup,  read,     write,    async_refuse, async_refuse, lseek,
                                   close,   get_info, set_info, get_dir_info, make_entry,   nullptr,
                                   nullptr, read_dir, del,      rename,       sync,         seek_dir,
                                   nullptr, nullptr,  nullptr,  nullptr};
// The same without a read slot, and without a rename slot (for the copy).
inline const FM_XENT_OPS_T kOpsNoRead = [] {
    FM_XENT_OPS_T o = kOps;
    o.pf_read = nullptr;
    return o;
}();
inline const FM_XENT_OPS_T kOpsNoRename = [] {
    FM_XENT_OPS_T o = kOps;
    o.pf_rename = nullptr;
    return o;
}();
// The same whose rename replaces a file (devices "fixreplace...").
inline const FM_XENT_OPS_T kOpsReplace = kOps;
inline bool replaces_on_rename(const FM_XENTRY_T *e) { return e->pt_xent_ops == &kOpsReplace; }

inline int32_t mount(FM_MOUNT_ARG_T *a) {
    const char *name = a->pt_dev_xent != nullptr ? a->pt_dev_xent->ps_name : "";
    if (std::strncmp(name, "fix", 3) != 0) return FMR_INVAL;
    Node *root = new_node("/", true, nullptr);
    auto *h = static_cast<Holder *>(x_mem_alloc(sizeof(Holder)));
    if (h == nullptr) return FMR_CORE;
    h->node = root;
    FM_XENTRY_T *r = a->pt_mount->pt_root_xent;
    r->pv_fs_node = h;
    r->pt_fs_ops = a->pt_mount->pt_fs_reg->pt_fs_ops;
    r->pt_xent_ops = std::strncmp(name, "fixnoread", 9) == 0      ? &kOpsNoRead
                     : std::strncmp(name, "fixnorename", 11) == 0 ? &kOpsNoRename
                     : std::strncmp(name, "fixreplace", 10) == 0  ? &kOpsReplace
                                                                  : &kOps;
    a->pt_mount->t_fs_info.ui4_fs_type = 7;
    a->pt_mount->t_fs_info.ui8_blk_size = 512;
    a->pt_mount->t_fs_info.ui8_total_blk = a->pt_mount->t_fs_info.ui8_free_blk = a->pt_mount->t_fs_info.ui8_avail_blk =
        128 * 1024;
    return FMR_OK;
}

inline int32_t umount(FM_UMOUNT_ARG_T *a) {
    FM_XENTRY_T *r = a->pt_mount->pt_root_xent;
    x_mem_free(r->pv_fs_node);
    r->pv_fs_node = nullptr;
    return FMR_OK;
}

inline const FM_FS_OPS_T kFsOps = {nullptr, nullptr, mount, umount};

// Registers the fixture once per program (type 7).
inline void register_once() {
    static FM_FS_REG_T reg{"fixturefs", 7, 0, &kFsOps, nullptr, nullptr};
    static bool done = false;
    if (!done) {
        done = true;
        (void)fm_reg_fs(&reg);  // a second registration of type 7 is refused, which is fine
    }
}

}  // namespace tvmw::test::fixture

#endif
