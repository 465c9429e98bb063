// Path walk: a directory label and a path become locked entries.
//
// The walk holds the current directory's lock and takes a child's only by
// trying (under the cache semaphore), so it never waits for a child while
// holding its parent.
#include <cstring>

#include "storage/fm_internal.h"
#include "x_thread.h"

namespace tvmw::fm {
namespace {

struct Comp {
    uint32_t off;
    uint32_t len;
};

// Splits buf into components ('/' runs skipped, "." dropped).
uint32_t split(const char *buf, uint32_t len, Comp *out, uint32_t max) {
    uint32_t n = 0;
    uint32_t i = 0;
    while (i < len) {
        while (i < len && buf[i] == '/') ++i;
        uint32_t j = i;
        while (j < len && buf[j] != '/') ++j;
        if (j > i && !(j - i == 1 && buf[i] == '.')) {
            if (n == max) return max + 1;
            out[n++] = {i, j - i};
        }
        i = j;
    }
    return n;
}

// Holds the current directory, crossing into mounted trees.
int32_t cross_mount(XentLock &cur) {
    for (int guard = 0; guard < 64; ++guard) {
        FM_XENTRY_T *e = cur.get();
        if (!(flags_of(e) & FM_XENTRY_FLAG_MOUNTED) || e->pt_mounted == nullptr) return FMR_OK;
        FM_XENTRY_T *root = e->pt_mounted->pt_root_xent;
        if (root == nullptr || root == e) return FMR_OK;
        XentLock next;
        if (next.take(root) != FMR_OK) return FMR_NO_ENTRY;
        cur.release();
        cur.adopt(next.dismiss());
    }
    return FMR_OK;
}

// What the volume says of the cached entry e found for name (see
// linux_check_cached): a name's last component is asked every time (another
// program may have removed or replaced what the cache holds, and a create
// must find the name free on the volume), another spelling of a cached name
// always; a mount point or a volume's root is the mount's to know.
int32_t ask_volume(FM_XENTRY_T *e, const char *name, bool last) {
    if (e->pt_xent_ops != &t_linux_xent_ops) return FMR_OK;
    if (flags_of(e) & (FM_XENTRY_FLAG_MOUNTED | FM_XENTRY_FLAG_MOUNT_ROOT)) return FMR_OK;
    const bool spelled = std::strcmp(e->ps_name, name) != 0;
    if (!spelled && !last) return FMR_OK;
    return linux_check_cached(e, spelled ? name : nullptr);
}

// What join_held answers when no entry holds the fresh entry's file open.
constexpr int32_t kNotHeld = 1;

// The entry that holds open the file or folder a fresh entry was made for
// under the held directory and name, moved there and returned locked
// (FMR_OK); FMR_BUSY when another call holds it (the walk looks again);
// kNotHeld when there is none, or it cannot move: one this very thread
// holds already (a callback inside a call on it, which relies on where the
// entry is), a mount point or a tree's root (the mount's to place), one of
// another tree, or one the directory lies below.
int32_t join_held(FM_XENTRY_T *dir, const char *name, FM_XENTRY_T *fresh, FM_XENTRY_T **out) {
    FM_XENTRY_T *held = linux_held_twin(fresh);
    if (held == nullptr || held == dir) return kNotHeld;
    const int32_t rc = fm_xentry_lock(held, 2);
    if (rc == FMR_BUSY) return FMR_BUSY;
    if (rc != FMR_OK) return kNotHeld;
    uint16_t depth;
    {
        CritSection crit;
        depth = held->ui2_lock_cnt;
    }
    const bool b_mount = (flags_of(held) & (FM_XENTRY_FLAG_MOUNTED | FM_XENTRY_FLAG_MOUNT_ROOT)) != 0;
    if (depth == 1 && !b_mount && held->pt_mount == dir->pt_mount && linux_is_twin(held, fresh) &&
        xentry_adopt_name(held, dir, name)) {
        *out = held;
        return FMR_OK;
    }
    (void)fm_xentry_unlock(held);  // held by us
    return kNotHeld;
}

// The child `name` of the held directory, found in the cache (under that
// spelling, or another one the volume takes for the same name) or by the
// back end, returned locked; FMR_NO_ENTRY when the back end does not know it;
// FMR_BUSY when another call holds it (the caller lets go of the directory
// before it looks again: a holder may keep it for long, a mount waiting for
// its driver).
int32_t find_child(FM_XENTRY_T *dir, const char *name, bool last, FM_LOOKUP_T *res, FM_XENTRY_T **out) {
    for (;;) {
        FM_XENTRY_T *got = nullptr;
        {
            SemaGuard guard(state().h_cache_sema);
            FM_XENTRY_T *e = hash_find(dir, name);
            if (e == nullptr) e = hash_find_spelling(dir, name);
            if (e != nullptr) {
                int32_t rc = fm_xentry_lock(e, 2);
                if (rc == FMR_OK) {
                    xentry_touch_locked(e);
                    got = e;
                }
                if (rc == FMR_BUSY) return FMR_BUSY;
            }
        }
        if (got != nullptr) {
            // Asked with the cache let go: the volume may take its time.
            const int32_t said = ask_volume(got, name, last);
            if (said == FMR_OK) {
                *out = got;
                return FMR_OK;
            }
            if (said == FMR_NO_ENTRY) xentry_drop_name(got);
            (void)fm_xentry_unlock(got);         // held by us
            if (said == FMR_NO_ENTRY) continue;  // no longer found: another spelling may be cached
            break;                               // another name of the volume's: looked up as such
        }
        break;
    }
    if (dir->pt_xent_ops == nullptr || dir->pt_xent_ops->pf_lookup == nullptr) return FMR_NO_ENTRY;
    FM_LOOKUP_ARG_T arg{dir, nullptr, name, 0, res->ui4_reserved1, res->ui4_reserved2};
    int32_t rc = dir->pt_xent_ops->pf_lookup(&arg);
    if (rc != FMR_OK) return rc;
    if (arg.pt_xent == nullptr) return FMR_CORE;
    // A file or folder held open under another name (another program
    // renamed it or moved a folder above it, perhaps away and back): the
    // entry that holds it, not a second one beside it with locks of its own.
    if (dir->pt_xent_ops == &t_linux_xent_ops) {
        rc = join_held(dir, name, arg.pt_xent, out);
        if (rc != kNotHeld) {
            mark_stale_and_reclaim(arg.pt_xent, FM_XENTRY_FLAG_DELETED);  // never entered: freed at once
            return rc;
        }
    }
    if (fm_xentry_lock(arg.pt_xent, 1) != FMR_OK) return FMR_CORE;
    xentry_enter(arg.pt_xent);
    *out = arg.pt_xent;
    return FMR_OK;
}

bool on_list(const FM_XENTRY_T *e) {
    return (flags_of(e) & (FM_XENTRY_FLAG_IN_USE | FM_XENTRY_FLAG_UNUSED)) != 0 && !is_stale(e);
}

}  // namespace

int32_t lookup(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock, FM_LOOKUP_T *res) {
    if (res == nullptr) return FMR_ARG;
    res->pt_prnt_xent = nullptr;
    res->pt_xent = nullptr;
    if (ui4_mode & (FM_UFS_DELETE | FM_UFS_RENAME | FM_UFS_COPY)) ui4_lock |= FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT;
    size_t plen = ps_path != nullptr ? std::strlen(ps_path) : 0;
    uint32_t llen = label != nullptr ? label->ui2_len : 0;
    if (label == nullptr && plen == 0) return FMR_NO_ENTRY;
    if (llen + plen >= FM_MAX_PATH_LEN) return FMR_NAME_TOO_LONG;

    char buf[FM_MAX_PATH_LEN];
    if (llen != 0) std::memcpy(buf, label->ps_path, llen);
    if (plen != 0) std::memcpy(buf + llen, ps_path, plen);
    buf[llen + plen] = '\0';

    constexpr uint32_t kMaxComps = FM_MAX_PATH_LEN / 2 + 1;
    Comp comps[kMaxComps];
    uint32_t label_comps = split(buf, llen, comps, kMaxComps);
    uint32_t n = split(buf, static_cast<uint32_t>(llen + plen), comps, kMaxComps);
    if (n > kMaxComps) return FMR_NAME_TOO_LONG;

    XentLock cur;
    uint32_t i;
    auto restart_at_root = [&]() -> int32_t {
        i = 0;
        return cur.take(state().pt_root) == FMR_OK ? FMR_OK : FMR_NO_ENTRY;
    };
    // From the label's entry, until a ".." has the walk go over the buffer
    // from the root.
    bool from_label = label != nullptr && label->pt_xent != nullptr;
    auto start = [&]() -> int32_t {
        if (!from_label) return restart_at_root();
        i = label_comps;
        return cur.take(label->pt_xent) == FMR_OK ? FMR_OK : FMR_NO_ENTRY;
    };
    if (start() != FMR_OK) return FMR_NO_ENTRY;

    XentLock leaf;  // the last component's entry, with cur as its parent
    char name[FM_NAME_BUF_LEN];
    while (true) {
        int32_t rc = cross_mount(cur);
        if (rc != FMR_OK) return rc;
        if (i >= n) break;
        const Comp c = comps[i];
        if (c.len == 2 && buf[c.off] == '.' && buf[c.off + 1] == '.') {
            // ".." takes the component before it away, and the walk starts
            // again from the root over the buffer (which holds the label's
            // absolute path, so ".." may climb above the label).
            uint32_t drop = i > 0 ? 2 : 1;
            uint32_t first = i + 1 - drop;
            for (uint32_t k = first; k + drop < n; ++k) comps[k] = comps[k + drop];
            n -= drop;
            from_label = false;
            if (restart_at_root() != FMR_OK) return FMR_NO_ENTRY;
            continue;
        }
        if (c.len >= FM_NAME_BUF_LEN) return FMR_NAME_TOO_LONG;
        std::memcpy(name, buf + c.off, c.len);
        name[c.len] = '\0';
        bool last = i + 1 == n;
        // A tree being unmounted is walked no further, and no entry of it is
        // made (nor a missing name answered for a create).
        if (tree_going(cur.get())) return FMR_NO_ENTRY;
        FM_XENTRY_T *child = nullptr;
        rc = find_child(cur.get(), name, last, res, &child);
        if (rc == FMR_BUSY) {
            // Held by another call: waiting here would hold the directory,
            // and every walk through it, as long as that call. The walk lets
            // go and starts again.
            cur.release();
            (void)x_thread_delay(1);
            if (start() != FMR_OK) return FMR_NO_ENTRY;
            continue;
        }
        if (rc == FMR_NO_ENTRY && last && (ui4_mode & FM_UFS_CREATE)) {
            if (res->ps_name != nullptr) std::memcpy(res->ps_name, name, c.len + 1);
            res->pt_prnt_xent = cur.dismiss();
            res->pt_xent = nullptr;
            return FMR_OK;  // the parent stays locked for the caller
        }
        if (rc != FMR_OK) return rc;
        if (last) {
            // The spelling asked for, for a caller that sets the name the
            // entry takes (a rename to another letter case).
            if (res->ps_name != nullptr) std::memcpy(res->ps_name, name, c.len + 1);
            leaf.adopt(child);
            ++i;
            break;
        }
        if (!is_dir(child) && !(flags_of(child) & FM_XENTRY_FLAG_MOUNTED)) {
            (void)fm_xentry_unlock(child);  // held by us
            return FMR_NOT_DIR;
        }
        cur.release();
        cur.adopt(child);
        ++i;
    }

    FM_XENTRY_T *entry;
    FM_XENTRY_T *parent;
    XentRef keep_entry, keep_parent;
    if (leaf.get() != nullptr) {
        // Both the entry and its parent (cur) are held.
        entry = leaf.get();
        parent = cur.get();
    } else {
        // The path ended on a directory (trailing '/', label, root): its parent
        // is locked before it, so let go and take both again in that order.
        entry = cur.get();
        parent = entry->pt_parent;
        keep_entry.take(entry);
        keep_parent.take(parent);
        cur.release();
        for (;;) {
            if (parent != nullptr && cur.take(parent) != FMR_OK) return FMR_NO_ENTRY;
            // Tried, as a child is in the walk: never waited for while its
            // parent is held.
            int32_t rc = fm_xentry_lock(entry, 2);
            if (rc == FMR_OK) {
                leaf.adopt(entry);
                break;
            }
            if (rc != FMR_BUSY) return FMR_NO_ENTRY;
            cur.release();
            (void)x_thread_delay(1);
        }
        if (entry->pt_parent != parent) return FMR_NO_ENTRY;
    }
    if (ui4_mode & (FM_UFS_DELETE | FM_UFS_RENAME | FM_UFS_COPY)) {
        if (flags_of(entry) & FM_XENTRY_FLAG_MOUNT_ROOT) return FMR_NOT_DIR;
    }
    if ((ui4_lock & FM_UFS_LOCK_LEAF) && !on_list(entry) && entry != state().pt_root) return FMR_NO_ENTRY;
    if (!(ui4_lock & FM_UFS_LOCK_LEAF)) leaf.release();
    if (!(ui4_lock & FM_UFS_LOCK_PARENT) || parent == nullptr) {
        // Keep the order: the entry is released or kept, the parent goes.
        FM_XENTRY_T *kept = leaf.dismiss();
        cur.release();
        res->pt_prnt_xent = parent;
        res->pt_xent = entry;
        (void)kept;  // stays locked for the caller when LOCK_LEAF asked for it
        return FMR_OK;
    }
    res->pt_prnt_xent = cur.dismiss();
    res->pt_xent = entry;
    (void)leaf.dismiss();  // stays locked for the caller (LOCK_LEAF) or already released
    return FMR_OK;
}

int32_t lookup_locked(FM_DIR_LABEL_T *label, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock, char *ps_name,
                      LookupLocks *locks) {
    locks->r = FM_LOOKUP_T{};
    locks->r.ps_name = ps_name;
    locks->r.ui4_reserved1 = 0xFFFFFFFFu;
    locks->r.ui4_reserved2 = 0xFFFFFFFFu;
    if (ui4_mode & (FM_UFS_DELETE | FM_UFS_RENAME | FM_UFS_COPY)) ui4_lock |= FM_UFS_LOCK_LEAF | FM_UFS_LOCK_PARENT;
    int32_t rc = lookup(label, ps_path, ui4_mode, ui4_lock, &locks->r);
    if (rc != FMR_OK) return rc;
    // A missing last component leaves its parent locked whatever was asked.
    if (locks->r.pt_xent == nullptr) {
        locks->parent.adopt(locks->r.pt_prnt_xent);
    } else {
        locks->adopt(ui4_lock);
    }
    return FMR_OK;
}

int32_t child_locked(FM_XENTRY_T *dir, const char *ps_name, FM_XENTRY_T **out) {
    *out = nullptr;
    if (tree_going(dir)) return FMR_NO_ENTRY;
    FM_LOOKUP_T res{};
    res.ui4_reserved1 = 0xFFFFFFFFu;
    res.ui4_reserved2 = 0xFFFFFFFFu;
    return find_child(dir, ps_name, true, &res, out);
}

}  // namespace tvmw::fm

extern "C" int32_t fm_ufs_lookup(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_mode, uint32_t ui4_lock,
                                 FM_LOOKUP_T *pt_lookup) {
    using namespace tvmw::fm;
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return label.rc();
    return lookup(label.get(), ps_path, ui4_mode, ui4_lock, pt_lookup);
}
