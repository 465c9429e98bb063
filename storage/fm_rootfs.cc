// Root file system: a small tree in memory at the top of the namespace
// ("/", "/mnt", "/dev" and the device entries), with small files inside a
// budget of 20480 bytes. Its directories are mirrored as real directories so
// that Linux mounts find real mount points.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "storage/fm_internal.h"
#include "storage/fm_real_path.h"

namespace tvmw::fm {
namespace {

// The whole tree shares 20480 bytes, which is 640 units of 32. An entry costs 160 bytes, or 5
// units, so at most 128 entries fit even when no file holds data.
constexpr uint32_t kBudgetBytes = 20480;
constexpr uint32_t kUnit = 32;
constexpr uint32_t kBudgetUnits = kBudgetBytes / kUnit;
constexpr uint32_t kEntryCost = 160;
constexpr uint32_t kEntryUnits = kEntryCost / kUnit;
// Longest name in bytes. The node's array is one byte longer, and that last byte stays zero, so a
// copied name is terminated even at full length.
constexpr uint32_t kNameMax = 63;

// One file, folder or device entry of the tree. Siblings form a doubly linked list that starts at
// the parent's child pointer. Nodes outlive the cache entries that point at them through a Holder.
struct Node {
    Node *parent = nullptr;
    Node *child = nullptr;
    Node *prev = nullptr;
    Node *next = nullptr;
    // Reported as the inode number: the low 32 bits of the node's address for files and folders,
    // the device type and minor number for the other kinds.
    uint32_t ui4_id = 0;
    char name[kNameMax + 1] = {};
    uint32_t ui4_mode = 0;
    // Length of the contents for a file. For every other kind it is the fixed entry cost of 160,
    // which matters when rfs_delete works out the refund.
    uint32_t ui4_size = 0;
    // Bytes behind data, a multiple of 32 and zero while data is null. Only resize changes it, so
    // that the budget follows.
    uint32_t ui4_alloc = 0;
    uint8_t *data = nullptr;
    int64_t ctime = 0, atime = 0, mtime = 0;
    void *pv_mnt_nfy = nullptr;
    uint8_t ui1_mp = 0;  // kMountPoint, kMountPointsInside
};

// A folder a volume is or was mounted on, and a folder whose every new
// folder is one (the device manager's "/mnt/usb"). Nothing is made in or
// moved into a mount point of this tree: a path that reaches one reaches a
// volume that is gone, or not yet there, and what a host wrote there would
// fill the memory root and keep the folder from going with its stick.
constexpr uint8_t kMountPoint = 1;
constexpr uint8_t kMountPointsInside = 2;

// The file-system node of a cache entry of this tree.
struct Holder {
    // Becomes null when rfs_delete frees the node, so a cache entry that outlives its node is
    // refused instead of reaching freed memory.
    Node *node;
};

// Free and used always add up to the totals. Bytes count exact lengths and units count what is
// allocated, so used bytes never exceed used units times 32, and room in units implies room in
// bytes.
struct Budget {
    uint32_t free_bytes = kBudgetBytes;
    uint32_t used_bytes = 0;
    uint32_t free_units = kBudgetUnits;
    uint32_t used_units = 0;
};

std::mutex g_budget_mtx;  // nodes of different directories change at once
Budget g_budget;
// The top folder has static storage: it is not charged to the budget, and it must never reach
// free_node.
Node g_root;
FM_FS_REG_T g_reg;

// Gives null for a null entry, for one without a holder and for one whose node was deleted, so
// callers need a single test. The cast is right only for entries of this tree, as another file
// system keeps its own data in pv_fs_node.
Node *node_of(const FM_XENTRY_T *e) {
    auto *h = static_cast<Holder *>(e != nullptr ? e->pv_fs_node : nullptr);
    return h != nullptr ? h->node : nullptr;
}

// Rounds up: 0 bytes need 0 units, 1 to 32 need 1, and 33 need 2. The sum is made in 64 bits so
// that a length close to 4 GiB does not wrap.
uint32_t units_for(uint64_t bytes) { return static_cast<uint32_t>((bytes + kUnit - 1) / kUnit); }

bool is_dev_type(uint32_t mode) {
    uint32_t t = type_of(mode);
    return t == FM_MODE_TYPE_BLK || t == FM_MODE_TYPE_CHR;
}

// Puts the node at the head of the list, so a folder lists its newest child first. The node must
// not be in another list at that time.
void link_child(Node *parent, Node *n) {
    n->parent = parent;
    n->prev = nullptr;
    n->next = parent->child;
    if (parent->child != nullptr) parent->child->prev = n;
    parent->child = n;
}

// A node without a predecessor is its parent's first child, so the parent's pointer has to move
// on. All links are cleared at the end, which makes a second call on the same node do nothing.
void unlink_child(Node *n) {
    if (n->prev != nullptr) {
        n->prev->next = n->next;
    } else if (n->parent != nullptr) {
        n->parent->child = n->next;
    }
    if (n->next != nullptr) n->next->prev = n->prev;
    n->prev = n->next = nullptr;
    n->parent = nullptr;
}

// Resizes a file's buffer to len bytes (allocation rounded up to 32),
// charging or refunding the budget; -24 when the budget cannot pay.
int32_t resize(Node *n, uint32_t len, bool keep_tail) {
    // Example: growing a file from 10 to 40 bytes takes the allocation from 32 to 64, which costs
    // 1 unit and 30 bytes.
    uint32_t new_alloc = units_for(len) * kUnit;
    // Held from the check to the charge, so that two files growing at once cannot both be granted
    // the same last units.
    std::lock_guard<std::mutex> guard(g_budget_mtx);
    uint32_t old_units = n->ui4_alloc / kUnit, new_units = new_alloc / kUnit;
    if (new_units > old_units && new_units - old_units > g_budget.free_units) return FMR_NO_SPACE;
    if (len > n->ui4_size && len - n->ui4_size > g_budget.free_bytes) return FMR_NO_SPACE;
    uint8_t *buf = nullptr;
    if (new_alloc != 0) {
        // A fresh zeroed buffer each time, even if the allocation stays equal: bytes gained by
        // growth therefore read as zero, and old contents beyond a cut never come back. The old
        // buffer is still in place here, so a failure leaves the file as it was.
        buf = static_cast<uint8_t *>(x_mem_calloc(1, new_alloc));
        if (buf == nullptr) return FMR_CORE;
        uint32_t keep = len < n->ui4_size ? len : n->ui4_size;
        // With keep_tail the end of the file survives instead of its start: cutting 100 bytes to
        // 40 copies from offset 60.
        if (keep != 0) std::memcpy(buf, n->data + (keep_tail ? n->ui4_size - keep : 0), keep);
    }
    x_mem_free(n->data);
    n->data = buf;
    // Unsigned arithmetic, so the old amount is added before the new one is taken off. The same
    // lines serve growth and shrinking.
    g_budget.free_units = g_budget.free_units + old_units - new_units;
    g_budget.used_units = g_budget.used_units + new_units - old_units;
    g_budget.free_bytes = g_budget.free_bytes + n->ui4_size - len;
    g_budget.used_bytes = g_budget.used_bytes + len - n->ui4_size;
    n->ui4_alloc = new_alloc;
    n->ui4_size = len;
    return FMR_OK;
}

// Declared ahead because the functions below store the tables' addresses in entries, while the
// tables themselves name functions defined further down.
extern const FM_XENT_OPS_T g_xent_ops;
extern const FM_FS_OPS_T g_fs_ops;

// Device entries get the operations registered in the device hooks, if there are any. Everything
// else, and a device without hooks, inherits the parent's table, with this tree's own as the last
// resort.
const FM_XENT_OPS_T *table_for(uint32_t mode, const FM_XENTRY_T *parent) {
    const DevHooks &h = dev_hooks();
    if (type_of(mode) == FM_MODE_TYPE_BLK && h.pt_blk_ops != nullptr) return h.pt_blk_ops;
    if (type_of(mode) == FM_MODE_TYPE_CHR && h.pt_chr_ops != nullptr) return h.pt_chr_ops;
    return parent != nullptr && parent->pt_xent_ops != nullptr ? parent->pt_xent_ops : &g_xent_ops;
}

// Makes the cache entry for a node, taking mount and file-system table from the parent's entry. It
// does not link the node into the tree, and on failure it frees what it allocated and leaves the
// node to the caller.
FM_XENTRY_T *bind(Node *n, FM_XENTRY_T *parent) {
    auto *h = static_cast<Holder *>(x_mem_alloc(sizeof(Holder)));
    if (h == nullptr) return nullptr;
    h->node = n;
    FM_XENTRY_T *e = fm_get_new_xentry(n->name);
    if (e == nullptr) {
        x_mem_free(h);
        return nullptr;
    }
    e->pt_mount = parent->pt_mount;
    e->pt_fs_ops = parent->pt_fs_ops;
    e->pv_fs_node = h;
    e->ui4_mode = n->ui4_mode;
    e->pt_parent = parent;
    e->pt_xent_ops = table_for(n->ui4_mode, parent);
    return e;
}

// Ties the mount's root entry to g_root, from which every later look-up descends, and describes
// the file system in units of 32 bytes.
int32_t rfs_mount(FM_MOUNT_ARG_T *arg) {
    FM_XENTRY_T *root = arg->pt_mount->pt_root_xent;
    auto *h = static_cast<Holder *>(x_mem_alloc(sizeof(Holder)));
    if (h == nullptr) return FMR_CORE;
    h->node = &g_root;
    root->pv_fs_node = h;
    root->pt_fs_ops = &g_fs_ops;
    root->pt_xent_ops = &g_xent_ops;
    FM_FS_INFO_T &fs = arg->pt_mount->t_fs_info;
    fs.ui4_fs_type = FM_TYPE_ROOTFS;
    fs.ui8_blk_size = kUnit;
    fs.ui8_total_blk = fs.ui8_free_blk = fs.ui8_avail_blk = kBudgetUnits;
    fs.ui8_files = 0;
    fs.ui2_max_name_len = kNameMax;
    fs.ui4_dev_access = 2;
    return FMR_OK;
}

int32_t rfs_umount(FM_UMOUNT_ARG_T *) { return FMR_OK; }

// The child of that name, or null. The tree itself answers, not the entry
// cache: an entry pushed out of the cache is still a node here.
Node *child_named(const Node *dir, const char *name) {
    for (Node *c = dir->child; c != nullptr; c = c->next) {
        if (std::strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

int32_t rfs_lookup(FM_LOOKUP_ARG_T *arg) {
    Node *dir = node_of(arg->pt_prnt);
    if (dir == nullptr) return FMR_INVAL;
    Node *c = child_named(dir, arg->ps_name);
    if (c == nullptr) return FMR_NO_ENTRY;
    // The caller already has an entry, so it only asks whether the name is still in the tree.
    // Binding here would make a second entry for one node.
    if (arg->pt_xent != nullptr) return FMR_OK;
    arg->pt_xent = bind(c, arg->pt_prnt);
    return arg->pt_xent != nullptr ? FMR_OK : FMR_CORE;
}

int32_t rfs_read(FM_RW_REQ_T *req) {
    Node *n = node_of(req->pt_xent);
    if (n == nullptr) return FMR_INVAL;
    if (type_of(n->ui4_mode) != FM_MODE_TYPE_FILE) return FMR_INVAL;
    // At or past the end nothing is copied and ui4_done is not written.
    if (req->ui8_offset >= 0x100000000ull || req->ui8_offset >= n->ui4_size) return FMR_EOF;
    uint32_t pos = static_cast<uint32_t>(req->ui8_offset);
    uint32_t left = n->ui4_size - pos;
    uint32_t cnt = req->ui4_count < left ? req->ui4_count : left;
    std::memcpy(req->pv_data, n->data + pos, cnt);
    req->ui4_done = cnt;
    n->atime = now_secs();
    // A short read reports the end together with its data: 50 bytes asked at offset 80 of a
    // 100-byte file copy 20, set ui4_done to 20 and return FMR_EOF.
    return cnt < req->ui4_count ? FMR_EOF : FMR_OK;
}

int32_t rfs_write(FM_RW_REQ_T *req) {
    Node *n = node_of(req->pt_xent);
    if (n == nullptr) return FMR_INVAL;
    if (type_of(n->ui4_mode) != FM_MODE_TYPE_FILE) return FMR_INVAL;
    // No file can outgrow the whole budget, so an offset beyond it is refused before it is
    // narrowed to 32 bits.
    if (req->ui8_offset >= kBudgetBytes) return FMR_NO_SPACE;
    uint32_t pos = static_cast<uint32_t>(req->ui8_offset);
    uint64_t end = static_cast<uint64_t>(pos) + req->ui4_count;
    // Growth is paid for before a byte is copied, so a write either fits whole or leaves the file
    // unchanged. Writing 4 bytes at offset 20 of a 10-byte file makes it 24 long, with bytes 10 to
    // 19 zero.
    if (end > n->ui4_size) {
        if (end > kBudgetBytes) return FMR_NO_SPACE;
        int32_t rc = resize(n, static_cast<uint32_t>(end), false);
        if (rc != FMR_OK) return rc;
    }
    std::memcpy(n->data + pos, req->pv_data, req->ui4_count);
    req->ui4_done = req->ui4_count;
    n->atime = n->mtime = now_secs();
    return FMR_OK;
}

// Fills both asynchronous slots of the table: this tree serves only the plain read and write.
int32_t rfs_async(FM_RW_REQ_T *) { return FMR_INVAL; }

int32_t rfs_lseek(FM_LSEEK_ARG_T *arg) {
    Node *n = node_of(arg->pt_xent);
    if (n == nullptr) return FMR_INVAL;
    int64_t base = arg->ui1_whence == FM_SEEK_BGN   ? 0
                   : arg->ui1_whence == FM_SEEK_CUR ? static_cast<int64_t>(arg->ui8_cur_pos)
                                                    : static_cast<int64_t>(n->ui4_size);
    // Both parts are bounded before they are added, so the sum cannot overflow. A position may lie
    // past the file's end, but not past the 20480 bytes a file could ever reach.
    if (arg->ui8_cur_pos > kBudgetBytes && arg->ui1_whence == FM_SEEK_CUR) return FMR_INVALID_SEEK;
    if (arg->i8_offset > static_cast<int64_t>(kBudgetBytes)) return FMR_INVALID_SEEK;
    int64_t pos = base + arg->i8_offset;
    if (pos > static_cast<int64_t>(kBudgetBytes)) return FMR_INVALID_SEEK;
    if (pos < 0) {
        // Before the start from the current position is no place to be.
        if (arg->ui1_whence == FM_SEEK_CUR) return FMR_INVALID_SEEK;
        // Counted from the start or the end, a negative result becomes position 0: 50 bytes back
        // from the end of a 10-byte file lands at 0.
        pos = 0;
    }
    arg->ui8_cur_pos = static_cast<uint64_t>(pos);
    return FMR_OK;
}

int32_t rfs_close(FM_XENTRY_T *) { return FMR_OK; }

int32_t rfs_get_info(FM_FILE_INFO_ARG_T *arg) {
    Node *n = node_of(arg->pt_xent);
    if (n == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    FM_FILE_INFO_T &i = *arg->pt_info;
    i = FM_FILE_INFO_T{};
    i.ui4_inode = n->ui4_id;
    i.ui4_mode = n->ui4_mode;
    i.ui8_size = n->ui4_size;
    // For a raw device entry with a device attached, the size is the device's own, not the entry
    // cost kept in the node.
    if ((arg->pt_xent->ui4_mode & FM_MODE_KIND_RAW) && arg->pt_xent->pt_dev != nullptr) {
        i.ui8_size = arg->pt_xent->pt_dev->ui8_size;
    }
    i.ui4_blk_size = n->ui4_alloc;
    i.ui8_blk_cnt = n->ui4_alloc / kUnit;
    i.i8_create_time = n->ctime;
    i.i8_access_time = n->atime;
    i.i8_modify_time = n->mtime;
    return FMR_OK;
}

bool time_given(int64_t t) { return t != FM_SET_INFO_UNCHANGED_TIME; }

int32_t rfs_set_info(FM_SET_INFO_ARG_T *arg) {
    Node *n = node_of(arg->pt_xent);
    if (n == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    const FM_SET_INFO_T &s = *arg->pt_info;
    if (s.ui4_mode != FM_SET_INFO_UNCHANGED_MODE) {
        // Only the permission bits can change. The type bits decide how the node is read, charged
        // and refunded, so they stay as created. The entry's copy follows so that both agree.
        n->ui4_mode = (n->ui4_mode & ~FM_MODE_PERM_MASK) | (s.ui4_mode & FM_MODE_PERM_MASK);
        arg->pt_xent->ui4_mode = n->ui4_mode;
    }
    bool is_data = type_of(n->ui4_mode) == FM_MODE_TYPE_FILE;
    if (is_data && s.ui8_offset != FM_SET_INFO_UNCHANGED_SIZE) {
        // An offset cuts that many bytes off the front: 30 on a 100-byte file leaves its last 70,
        // now starting at 0. An offset beyond the end empties the file. When an offset is given,
        // the size field is ignored.
        uint32_t len = (s.ui8_offset >> 32) != 0 || s.ui8_offset > n->ui4_size
                           ? 0
                           : n->ui4_size - static_cast<uint32_t>(s.ui8_offset);
        if (len != n->ui4_size) {
            int32_t rc = resize(n, len, true);
            if (rc != FMR_OK) return rc;
        }
    } else if (is_data && s.ui8_size != FM_SET_INFO_UNCHANGED_SIZE) {
        // Growth is paid from the budget like a write.
        if (s.ui8_size > kBudgetBytes) return FMR_NO_SPACE;
        uint32_t len = static_cast<uint32_t>(s.ui8_size);
        if (len != n->ui4_size) {
            int32_t rc = resize(n, len, false);
            if (rc != FMR_OK) return rc;
        }
    }
    // Times come last, so a refused resize leaves them as they were.
    if (time_given(s.i8_create_time)) n->ctime = s.i8_create_time;
    if (time_given(s.i8_access_time)) n->atime = s.i8_access_time;
    if (time_given(s.i8_modify_time)) n->mtime = s.i8_modify_time;
    return FMR_OK;
}

int32_t rfs_get_dir_info(FM_DIR_INFO_ARG_T *arg) {
    Node *n = node_of(arg->pt_xent);
    if (n == nullptr || arg->pt_info == nullptr) return FMR_INVAL;
    // Starts at 2 for "." and "..", which rfs_read_dir also lists although they are not nodes.
    uint32_t cnt = 2;
    for (Node *c = n->child; c != nullptr; c = c->next) ++cnt;
    arg->pt_info->ui4_dir_num = cnt;
    arg->pt_info->ui4_file_num = 0;
    return FMR_OK;
}

// Checks first, then builds the node and its entry, charges the budget and only then links the
// node, so a failed create is never visible in the tree. It also relies on the folder not changing
// meanwhile; open_once holds the parent's lock around this call.
int32_t rfs_make_entry(FM_CREATE_ARG_T *arg) {
    Node *dir = node_of(arg->pt_prnt);
    if (dir == nullptr) return FMR_INVAL;
    if (std::strlen(arg->ps_name) > kNameMax) return FMR_NAME_TOO_LONG;
    if (dir->ui1_mp & kMountPoint) return FMR_NO_ENTRY;  // its volume is gone
    // A create is exclusive: one node per name, whether the cache holds it or not.
    if (child_named(dir, arg->ps_name) != nullptr) return FMR_EXIST;
    uint32_t type = type_of(arg->ui4_mode);
    // Where every folder is a mount point, anything else under a stick's
    // future name would keep the stick from being mounted there.
    if ((dir->ui1_mp & kMountPointsInside) && type != FM_MODE_TYPE_DIR) return FMR_NO_ENTRY;
    if (type != FM_MODE_TYPE_DIR && type != FM_MODE_TYPE_FILE && type != FM_MODE_TYPE_BLK && type != FM_MODE_TYPE_CHR &&
        type != FM_MODE_TYPE_NODE) {
        return FMR_INVAL;
    }
    {
        std::lock_guard<std::mutex> guard(g_budget_mtx);
        // An early refusal, before a real directory is made. It reserves nothing: the lock is let
        // go, so the charge below has to check again.
        if (g_budget.free_units < kEntryUnits) return FMR_NO_SPACE;
    }
    if (type == FM_MODE_TYPE_DIR) {
        // Only directories are mirrored (mount points need them); nobody but
        // the owner may write into a mount point.
        std::string real;
        if (real_path(arg->pt_prnt, nullptr, arg->ps_name, &real) != FMR_OK) return FMR_CORE;
        (void)mkdir(real.c_str(), 0755);  // it may exist from an earlier run
    }
    void *mem = x_mem_alloc(sizeof(Node));
    if (mem == nullptr) return FMR_CORE;
    Node *n = new (mem) Node();
    std::strncpy(n->name, arg->ps_name, kNameMax);
    n->ui4_mode = arg->ui4_mode;
    // The folder inherits the rule of its place: under a folder marked kMountPointsInside it is a
    // mount point from birth, and nothing can be created in it.
    if (type == FM_MODE_TYPE_DIR && (dir->ui1_mp & kMountPointsInside)) n->ui1_mp = kMountPoint;
    if (type == FM_MODE_TYPE_DIR || type == FM_MODE_TYPE_FILE) {
        n->ui4_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n));
        n->ui4_size = type == FM_MODE_TYPE_DIR ? kEntryCost : 0;
    } else {
        // Type in the low half, minor number in the high half: type 3 with minor 2 gives 0x20003.
        n->ui4_id = static_cast<uint32_t>(arg->ui2_dev_type) | (static_cast<uint32_t>(arg->ui2_minor) << 16);
        n->ui4_size = kEntryCost;
    }
    n->ctime = n->atime = n->mtime = now_secs();
    FM_XENTRY_T *e = bind(n, arg->pt_prnt);
    if (e == nullptr) {
        n->~Node();
        x_mem_free(n);
        return FMR_CORE;
    }
    {
        std::lock_guard<std::mutex> guard(g_budget_mtx);
        // Creates in other folders may have taken the units since the first check. Testing units
        // alone is enough, since 5 free units always mean at least 160 free bytes.
        if (g_budget.free_units < kEntryUnits) {
            x_mem_free(e->pv_fs_node);
            // Cleared before the entry is given up, because the holder is already freed and the
            // entry must not keep pointing at it.
            e->pv_fs_node = nullptr;
            mark_stale_and_reclaim(e, FM_XENTRY_FLAG_DELETED);
            n->~Node();
            x_mem_free(n);
            return FMR_NO_SPACE;
        }
        g_budget.free_units -= kEntryUnits;
        g_budget.used_units += kEntryUnits;
        g_budget.free_bytes -= kEntryCost;
        g_budget.used_bytes += kEntryCost;
    }
    link_child(dir, n);
    arg->pt_new_xent = e;
    return FMR_OK;
}

// Positions 0 and 1 are "." and "..", and the children follow from 2 in list order. The caller
// passes the returned offset back to continue, and FMR_EOF comes only when a call yields no entry
// at all.
int32_t rfs_read_dir(FM_READ_DIR_ARG_T *arg) {
    if (arg->ui4_ent_cnt == 0) return FMR_ARG;
    Node *dir = node_of(arg->pt_xent);
    if (dir == nullptr) return FMR_INVAL;
    uint64_t pos = arg->ui8_offset;
    uint32_t written = 0;
    auto put_dot = [&](const char *name) {
        FM_DIR_ENTRY_T &d = arg->pt_dir_entry[written++];
        d.ui1_len = static_cast<uint8_t>(std::strlen(name));
        std::memcpy(d.s_name, name, d.ui1_len + 1);
        ++pos;
    };
    if (pos == 0 && written < arg->ui4_ent_cnt) put_dot(".");
    if (pos == 1 && written < arg->ui4_ent_cnt) put_dot("..");
    // If the caller's array was filled by a dot name, pos may still be 1 and this wraps to a huge
    // number. The walk then runs off the list, which is harmless because there is no room left to
    // write.
    uint64_t skip = pos - 2;
    Node *c = dir->child;
    for (; c != nullptr && skip > 0; c = c->next) --skip;
    for (; c != nullptr && written < arg->ui4_ent_cnt; c = c->next) {
        FM_DIR_ENTRY_T &d = arg->pt_dir_entry[written++];
        size_t len = std::strlen(c->name);
        d.ui1_len = static_cast<uint8_t>(len);
        std::memcpy(d.s_name, c->name, len + 1);
        // A temporary entry and holder on the stack let rfs_get_info describe the child without
        // putting an entry in the cache for every name listed.
        FM_XENTRY_T probe{};
        Holder h{c};
        probe.pv_fs_node = &h;
        probe.ui4_mode = c->ui4_mode;
        FM_FILE_INFO_ARG_T info{arg->pt_xent, &probe, &d.t_file_info};
        (void)rfs_get_info(&info);  // cannot fail for a node
        ++pos;
    }
    arg->ui8_offset = pos;
    arg->ui4_ent_off = static_cast<uint32_t>(pos);
    arg->ui4_read_cnt = written;
    return written == 0 ? FMR_EOF : FMR_OK;
}

int32_t rfs_seek_dir(FM_SEEK_DIR_ARG_T *arg) {
    Node *dir = node_of(arg->pt_xent);
    if (dir == nullptr) return FMR_INVAL;
    uint64_t items = 2;
    for (Node *c = dir->child; c != nullptr; c = c->next) ++items;
    uint64_t pos = arg->ui1_whence == 1 ? 0 : arg->ui8_offset;
    // Whence 1 counts from the start and 2 from the current offset. The result stops at the number
    // of items, dot names included: 3 children give a last position of 5, where the next read
    // reports the end.
    if (arg->ui1_whence != 1 && arg->ui1_whence != 2) return FMR_INVAL;
    pos += arg->ui4_count;
    if (pos > items) pos = items;
    arg->ui8_offset = pos;
    arg->ui4_ent_off = static_cast<uint32_t>(pos);
    return FMR_OK;
}

// Releases memory only. The node must already be unlinked and its cost refunded.
void free_node(Node *n) {
    x_mem_free(n->data);
    n->~Node();
    x_mem_free(n);
}

int32_t rfs_delete(FM_DELETE_ARG_T *arg) {
    Node *n = node_of(arg->pt_xent);
    // The root is refused as it has no parent to leave and is not heap memory.
    if (n == nullptr || n == &g_root) return FMR_INVAL;
    if (type_of(n->ui4_mode) == FM_MODE_TYPE_DIR && n->child != nullptr) return FMR_DIR_NOT_EMPTY;
    if (type_of(n->ui4_mode) == FM_MODE_TYPE_DIR) {
        std::string real;
        if (real_path(nullptr, arg->pt_xent, nullptr, &real) == FMR_OK) {
            (void)rmdir(real.c_str());  // the mirror may hold something of the system's
        }
    }
    unlink_child(n);
    // While the entry is still referenced, the node leaves the tree but keeps its contents and its
    // charge, since holders of the entry still reach it. A later call for the same entry passes
    // unlink_child without effect and gets to the release below.
    if (refs_of(arg->pt_xent) > 0) return FMR_OK;
    {
        std::lock_guard<std::mutex> guard(g_budget_mtx);
        // Returns what the create and the later resizes took: a 40-byte file gives back 5 + 2
        // units and 160 + 40 bytes.
        g_budget.free_units += kEntryUnits + n->ui4_alloc / kUnit;
        g_budget.used_units -= kEntryUnits + n->ui4_alloc / kUnit;
        // Folders and devices keep the entry cost in ui4_size, so adding it here would refund them
        // twice.
        uint32_t bytes = is_dev_type(n->ui4_mode) || type_of(n->ui4_mode) != FM_MODE_TYPE_FILE
                             ? kEntryCost
                             : kEntryCost + n->ui4_size;
        g_budget.free_bytes += bytes;
        g_budget.used_bytes -= bytes;
    }
    free_node(n);
    // The entry's holder now points nowhere: the entry goes stale with it.
    static_cast<Holder *>(arg->pt_xent->pv_fs_node)->node = nullptr;
    return FMR_OK;
}

int32_t rfs_rename(FM_RENAME_ARG_T *arg) {
    if (arg->pt_prnt_from == nullptr || arg->pt_xent == nullptr || arg->pt_prnt_to == nullptr ||
        arg->ps_name == nullptr) {
        return FMR_INVAL;
    }
    if (std::strlen(arg->ps_name) > kNameMax) return FMR_NAME_TOO_LONG;
    Node *n = node_of(arg->pt_xent);
    Node *to = node_of(arg->pt_prnt_to);
    if (n == nullptr || to == nullptr) return FMR_INVAL;
    if (to->ui1_mp & kMountPoint) return FMR_NO_ENTRY;  // its volume is gone
    // Nothing moves in where every folder is a mount point but a mount
    // point itself: a host's folder there would be mounted over, fill the
    // memory root while no stick is in and stay when the stick goes.
    if ((to->ui1_mp & kMountPointsInside) && !(n->ui1_mp & kMountPoint)) return FMR_NO_ENTRY;
    // Never onto a name the tree holds (one node per name): the caller
    // deletes what it replaces first.
    if (Node *there = child_named(to, arg->ps_name); there != nullptr && there != n) return FMR_EXIST;
    // Within the same folder the node keeps its place in the list. Either way the node itself
    // survives, so contents, id and charge do not change.
    if (n->parent != to) {
        unlink_child(n);
        link_child(to, n);
    }
    std::memset(n->name, 0, sizeof n->name);
    std::strncpy(n->name, arg->ps_name, kNameMax);
    return FMR_OK;
}

int32_t rfs_sync(FM_XENTRY_T *) { return FMR_OK; }

const FM_FS_OPS_T g_fs_ops = {nullptr, nullptr, rfs_mount, rfs_umount};

// Filled by position, so the order must match FM_XENT_OPS_T exactly. A null slot is an operation
// this tree does not offer, and callers test for it, as open_once does with pf_open_dir and
// pf_make_entry.
const FM_XENT_OPS_T g_xent_ops = {
    rfs_lookup,   rfs_read,         rfs_write,      rfs_async, rfs_async, rfs_lseek,    rfs_close,  rfs_get_info,
    rfs_set_info, rfs_get_dir_info, rfs_make_entry, nullptr,   nullptr,   rfs_read_dir, rfs_delete, rfs_rename,
    rfs_sync,     rfs_seek_dir,     nullptr,        nullptr,   nullptr,   nullptr,
};

}  // namespace

const FM_XENT_OPS_T *rootfs_xent_ops() { return &g_xent_ops; }

// The id of the entry's node, or 0 for none. Comparing the file-system table first shows that
// pv_fs_node really is a Holder before node_of casts it.
uint32_t rootfs_node_word(const FM_XENTRY_T *e) {
    if (e == nullptr || e->pt_fs_ops != &g_fs_ops) return 0;
    Node *n = node_of(e);
    return n != nullptr ? n->ui4_id : 0;
}

void rootfs_mark_mount_point(FM_XENTRY_T *e, bool b_inside) {
    if (e == nullptr || e->pt_fs_ops != &g_fs_ops || !is_dir(e)) return;
    // Marks are added and never taken away, so a folder stays closed to new entries after its
    // volume is gone. The root is left out, as marking it would block creation at the top of the
    // namespace.
    if (Node *n = node_of(e); n != nullptr && n != &g_root) n->ui1_mp |= b_inside ? kMountPointsInside : kMountPoint;
}

// Compares nodes, not entries, as two cache entries may stand for one node. Entries without a node
// never match, not even each other. Both must belong to this tree, as no table is checked here.
bool rootfs_same_file(FM_XENTRY_T *a, FM_XENTRY_T *b) {
    Node *na = node_of(a);
    return na != nullptr && na == node_of(b);
}

}  // namespace tvmw::fm

using namespace tvmw::fm;

extern "C" FM_FS_REG_T *rootfs_init(void) {
    {
        std::lock_guard<std::mutex> guard(g_budget_mtx);
        g_budget = Budget();
    }
    g_root.~Node();
    // Rebuilt in place, since rfs_mount stores this address in the root's holder. The tree starts
    // with no children and a full budget.
    new (&g_root) Node();
    std::strcpy(g_root.name, "/");
    g_root.ui4_mode = FM_MODE_TYPE_DIR | 0755;
    g_root.ui4_id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_root));
    g_root.ui4_size = kEntryCost;
    g_root.ctime = g_root.atime = g_root.mtime = now_secs();
    g_reg = FM_FS_REG_T{};
    std::strcpy(g_reg.s_name, "rootfs");
    g_reg.ui4_fs_type = FM_FS_TYPE_ROOTFS;
    g_reg.pt_fs_ops = &g_fs_ops;
    // Static storage: the caller must not free it, and another call rewrites it.
    return &g_reg;
}
