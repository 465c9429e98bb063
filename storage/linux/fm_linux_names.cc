// Linux back end: what a name of a volume holds, as the entry cache asks it.
//
// A file or folder the back end holds open is known by its identity: the
// device and number its first descriptor answers, which the volume keeps
// while it is open (a FUSE driver too). Such an entry is listed by that
// identity, so that a look-up meeting the same file under another name
// (another program renamed it, or moved a folder above it, away and back
// perhaps) meets its one entry and its locks; and a cached entry whose
// name holds another file now is no longer that name.
//
// Two spellings of a name that differ in letter case are one name where
// the volume folds case. Only the volume can tell, and only at one moment:
// both spellings answer and the folder lists one of them, with nothing
// made, removed or moved under a spelling of the name meanwhile (a watch
// on the folder says so). What the volume so answered is kept as a memo,
// and dropped when the volume contradicts it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "os/os_seams.h"
#include "storage/linux/fm_linux_at.h"
#include "storage/linux/fm_linux_desc.h"
#include "util/never_destroyed.h"

namespace tvmw::fm::linuxfs {
namespace {

namespace seam = tvmw::os::seam;

// The nodes that hold a file or folder open, by its identity, in a few
// lists. The lock is every volume's: it is held for a few comparisons,
// never across a call into a volume.
constexpr size_t kHeldLists = 64;

struct HeldNodes {
    std::mutex m;
    FsNode *lists[kHeldLists] = {};
};

// Never destroyed: a close may come at the process's exit.
HeldNodes &held_nodes() {
    static util::NeverDestroyed<HeldNodes> h;
    return *h;
}

size_t list_of(uint64_t ui8_dev, uint64_t ui8_ino) {
    return static_cast<size_t>((ui8_ino * 31u + ui8_dev) % kHeldLists);
}

}  // namespace

bool held_identity_fits(const FsNode *node, const struct stat &st) {
    std::lock_guard<std::mutex> guard(held_nodes().m);
    return !node->held_listed ||
           (node->held_dev == static_cast<uint64_t>(st.st_dev) && node->held_ino == static_cast<uint64_t>(st.st_ino));
}

void held_list(FsNode *node, FM_XENTRY_T *e, const struct stat &st) {
    HeldNodes &h = held_nodes();
    std::lock_guard<std::mutex> guard(h.m);
    if (node->held_listed) return;
    node->held_dev = static_cast<uint64_t>(st.st_dev);
    node->held_ino = static_cast<uint64_t>(st.st_ino);
    node->held_entry = e;
    FsNode *&head = h.lists[list_of(node->held_dev, node->held_ino)];
    node->held_next = head;
    head = node;
    node->held_listed = true;
}

void held_unlist(FsNode *node) {
    HeldNodes &h = held_nodes();
    std::lock_guard<std::mutex> guard(h.m);
    if (!node->held_listed) return;
    for (FsNode **pp = &h.lists[list_of(node->held_dev, node->held_ino)]; *pp != nullptr; pp = &(*pp)->held_next) {
        if (*pp == node) {
            *pp = node->held_next;
            break;
        }
    }
    node->held_next = nullptr;
    node->held_entry = nullptr;
    node->held_listed = false;
}

namespace {

// Whether the folder lists both names as they are spelled.
bool lists_both(FM_XENTRY_T *dir, const char *a, const char *b) {
    seam::count(seam::Count::kSpellingList);
    // A folder that cannot be read through counts as listing both: two
    // spellings are never taken for one name on a guess.
    VolPath path;
    if (path.set(nullptr, dir, nullptr) != FMR_OK) return true;
    DIR *d = open_dir_nofollow(&path);
    if (d == nullptr) return true;
    bool seen_a = false, seen_b = false;
    errno = 0;
    while (struct dirent *de = readdir(d)) {
        seen_a = seen_a || std::strcmp(de->d_name, a) == 0;
        seen_b = seen_b || std::strcmp(de->d_name, b) == 0;
    }
    const bool b_cut_short = errno != 0;
    (void)closedir(d);  // read only
    return b_cut_short || (seen_a && seen_b);
}

// A watch on a folder for the time of a few looks: whether anything was
// made, removed or moved in it under a spelling of one name, or the folder
// itself moved or went, meanwhile. A rename holds its folders until it has
// been reported to the watch, and a listing of the folder waits for it: a
// change that any look before the listing saw is reported by the time the
// listing has been read.
class FolderWatch {
public:
    explicit FolderWatch(int dir_fd) {
        int64_t none = 0;
        if (seam::value(seam::Value::kNoFolderWatch, &none) && none != 0) return;
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return;
        char at[40];
        (void)std::snprintf(at, sizeof at, "/proc/self/fd/%d", dir_fd);
        constexpr uint32_t kMask =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (inotify_add_watch(fd_, at, kMask) < 0) {
            (void)close(fd_);  // never read
            fd_ = -1;
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) (void)close(fd_);  // its watch goes with it
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;
    bool ok() const { return fd_ >= 0; }
    // Whether the folder changed under a spelling of name since the watch
    // began (or the watch lost track).
    bool disturbed(const char *name) const {
        char buf[4096];
        const size_t z_name = std::strlen(name);
        bool changed = false;
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return changed || (n < 0 && errno != EAGAIN);
            constexpr auto kHead = static_cast<ssize_t>(sizeof(struct inotify_event));
            for (ssize_t at = 0; at + kHead <= n;) {
                struct inotify_event ev;
                std::memcpy(&ev, buf + at, sizeof ev);
                const char *ev_name = buf + at + kHead;  // padded with zeros to its length
                if (ev.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) changed = true;
                if (ev.len > 0 && at + kHead + static_cast<ssize_t>(ev.len) <= n &&
                    names_fold_alike(ev_name, strnlen(ev_name, ev.len), name, z_name)) {
                    changed = true;
                }
                at += kHead + static_cast<ssize_t>(ev.len);
            }
        }
    }

private:
    int fd_ = -1;
};

bool same_number(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the memo holds the spelling as the entry's name, while the entry
// has the name it had then (see FsNode::spelling).
bool spelling_noted(const FM_XENTRY_T *e, const char *ps_asked) {
    const FsNode *node = node_of(e);
    if (node == nullptr || node->spelling == nullptr || std::strcmp(node->spelling, e->ps_name) != 0) return false;
    return std::strcmp(node->spelling + std::strlen(node->spelling) + 1, ps_asked) == 0;
}

void forget_spelling(const FM_XENTRY_T *e) {
    FsNode *node = node_of(e);
    if (node == nullptr) return;
    x_mem_free(node->spelling);
    node->spelling = nullptr;
}

// Notes that the volume answered the spelling as the entry's name; kept
// only as a saving (no room: the folder is listed again next time).
void note_spelling(const FM_XENTRY_T *e, const char *ps_asked, bool b_one_number) {
    FsNode *node = node_of(e);
    if (node == nullptr) return;
    const size_t name = std::strlen(e->ps_name) + 1, asked = std::strlen(ps_asked) + 1;
    auto *buf = static_cast<char *>(x_mem_alloc(name + asked));
    if (buf == nullptr) return;
    std::memcpy(buf, e->ps_name, name);
    std::memcpy(buf + name, ps_asked, asked);
    x_mem_free(node->spelling);
    node->spelling = buf;
    node->spelling_one_number = b_one_number;
}

// What the memo says of the spelling, checked against the volume now
// (own: what the entry's name answers): FMR_OK it stands; FMR_EXIST the
// spelling no longer answers, or answers another number than the name
// where both answered one (the memo goes); kNotNoted when there is none.
constexpr int32_t kNotNoted = 1;

int32_t noted_spelling(FM_XENTRY_T *e, const char *ps_asked, const struct stat &own) {
    if (!spelling_noted(e, ps_asked)) return kNotNoted;
    VolPath other;
    struct stat st;
    const bool answers = other.set(e->pt_parent, nullptr, ps_asked) == FMR_OK && other.stat(&st) == 0;
    if (answers && (!node_of(e)->spelling_one_number || same_number(own, st))) return FMR_OK;
    forget_spelling(e);
    return answers ? kNotNoted : FMR_EXIST;
}

// Whether two spellings differ in ASCII letter case only.
bool ascii_case_only(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca == cb) {
            if (ca == '\0') return true;
            continue;
        }
        const auto la = static_cast<unsigned char>(ca | 0x20);
        if (la != (cb | 0x20) || la < 'a' || la > 'z') return false;
    }
}

// Without a watch on the folder the looks cannot be taken for one moment:
// two spellings are one name only where the volume folds case and they
// differ in ASCII letter case only (FAT's and exFAT's drivers fold those,
// and such a volume never holds both as two names), and both answer, as
// the same kind, and the folder does not list both (the kind was told by
// the mount table and a device's first bytes, which another program may
// have made lie: a folder holding both spellings as two names keeps case,
// whatever its kind was taken for). Numbers cannot tell: a FUSE driver
// numbers each spelling of its own. Anything else is never joined on a
// guess.
int32_t one_name_folded(FM_XENTRY_T *e, const char *ps_asked, VolPath *own, VolPath *other) {
    const FsNode *node = node_of(e);
    if (node == nullptr || !node->folds_case || !ascii_case_only(e->ps_name, ps_asked)) return FMR_EXIST;
    struct stat st_own, st_asked;
    if (own->stat(&st_own) != 0) return FMR_EXIST;
    seam::run(seam::Hook::kSpellingLook);
    if (other->stat(&st_asked) != 0 || type_of(mode_of(st_asked)) != type_of(mode_of(st_own))) return FMR_EXIST;
    if (lists_both(e->pt_parent, e->ps_name, ps_asked)) return FMR_EXIST;
    note_spelling(e, ps_asked, same_number(st_own, st_asked));
    return FMR_OK;
}

// How many times the looks are made again when the folder changed under
// them, before the spelling is taken for a name of its own.
constexpr int kLookTries = 3;

// Whether the volume takes the spelling for the entry's name, at one
// moment: FMR_OK (noted), or FMR_EXIST.
int32_t one_name_now(FM_XENTRY_T *e, const char *ps_asked) {
    VolPath own, other;
    if (own.set(nullptr, e, nullptr) != FMR_OK || other.set(e->pt_parent, nullptr, ps_asked) != FMR_OK ||
        other.dir_fd() < 0) {
        return FMR_EXIST;
    }
    for (int tries = 0; tries < kLookTries; ++tries) {
        // No watch to be had (no descriptors left, the system's limit of
        // watches met): only the volume's kind can tell.
        FolderWatch watch(other.dir_fd());
        if (!watch.ok()) return one_name_folded(e, ps_asked, &own, &other);
        struct stat st_own, st_asked;
        if (own.stat(&st_own) != 0) return FMR_EXIST;
        seam::run(seam::Hook::kSpellingLook);
        const bool answers = other.stat(&st_asked) == 0;
        seam::run(seam::Hook::kSpellingLook);
        // One name where the volume folds case (both answer, the folder
        // lists one); another file where it keeps case (the folder lists
        // both) or nothing (the spelling does not answer). Numbers cannot
        // tell: a FUSE driver numbers each spelling of its own.
        const bool one = answers && !lists_both(e->pt_parent, e->ps_name, ps_asked);
        if (watch.disturbed(ps_asked)) continue;
        if (!one) return FMR_EXIST;
        note_spelling(e, ps_asked, same_number(st_own, st_asked));
        return FMR_OK;
    }
    return FMR_EXIST;
}

// The check's answer a scope keeps (one per thread). Nothing in it needs a
// destructor: a host may ask from its own thread data's destructors, which
// run after the thread's C++ thread-locals have ended. A path longer than
// the room is not kept (the information asks the volume itself).
constexpr size_t kCheckedRealRoom = 256;
struct CheckedStat {
    uint32_t ui4_scopes = 0;  // scopes open on the thread
    bool b_kept = false;
    int base = -1;
    size_t z_real = 0;
    char as_real[kCheckedRealRoom] = {};
    struct stat st {};
};
static_assert(std::is_trivially_destructible_v<CheckedStat>, "asked from a thread's last destructors");
thread_local CheckedStat tl_checked;

}  // namespace

void checked_stat_keep(const VolPath &path, const struct stat &st) {
    CheckedStat &c = tl_checked;
    c.b_kept = false;
    const std::string &real = path.real();
    if (c.ui4_scopes == 0 || real.size() > sizeof c.as_real) return;
    c.base = path.base_fd();
    c.z_real = real.size();
    std::memcpy(c.as_real, real.data(), real.size());
    c.st = st;
    c.b_kept = true;
}

bool checked_stat_take(const VolPath &path, struct stat *st) {
    CheckedStat &c = tl_checked;
    if (!c.b_kept) return false;
    c.b_kept = false;
    const std::string &real = path.real();
    if (c.base != path.base_fd() || c.z_real != real.size() || std::memcmp(c.as_real, real.data(), c.z_real) != 0) {
        return false;
    }
    *st = c.st;
    return true;
}

}  // namespace tvmw::fm::linuxfs

namespace tvmw::fm {

using namespace linuxfs;

CheckedStatScope::CheckedStatScope() : b_outer_(tl_checked.ui4_scopes++ == 0) {
    if (b_outer_) tl_checked.b_kept = false;
}

CheckedStatScope::~CheckedStatScope() {
    if (--tl_checked.ui4_scopes == 0) tl_checked.b_kept = false;
}

namespace {

// Whether the file or folder st names is held open by another entry of
// e's volume than e.
bool held_elsewhere(const FM_XENTRY_T *e, const struct stat &st) {
    const FsNode *own = node_of(e);
    if (own == nullptr) return false;
    HeldNodes &h = held_nodes();
    const auto dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
    std::lock_guard<std::mutex> guard(h.m);
    if (own->held_listed) return false;  // held itself: its own identity was checked
    for (const FsNode *n = h.lists[list_of(dev, ino)]; n != nullptr; n = n->held_next) {
        if (n != own && n->held_dev == dev && n->held_ino == ino && n->vol_serial == own->vol_serial) return true;
    }
    return false;
}

}  // namespace

int32_t linux_check_cached(FM_XENTRY_T *e, const char *ps_asked) {
    VolPath path;
    struct stat st;
    const bool b_own = ps_asked == nullptr || std::strcmp(ps_asked, e->ps_name) == 0;
    tl_checked.b_kept = false;  // only the last check's answer serves
    if (path.set(nullptr, e, nullptr) != FMR_OK) return b_own ? FMR_OK : FMR_EXIST;  // nothing to ask with
    if (path.stat(&st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FMR_NO_ENTRY;
        // The volume could not answer (an I/O error, no descriptors left):
        // the entry still stands for its own name, but another spelling is
        // never joined to it on a guess; looked up as its own name, it gets
        // the volume's answer.
        return b_own ? FMR_OK : FMR_EXIST;
    }
    if (type_of(mode_of(st)) != type_of(e->ui4_mode)) return FMR_NO_ENTRY;  // another kind holds the name now
    // An entry held open is its file's: a name that holds another file now
    // (another program moved the held one away and put another there) is
    // no longer the entry's.
    if (const FsNode *node = node_of(e); node != nullptr && !held_identity_fits(node, st)) return FMR_NO_ENTRY;
    // A file or folder another entry holds open is that entry's under any
    // name: an entry the cache kept for a name another program has since
    // given to it (a folder moved away and back, under a name the cache
    // had met before) yields, and the look-up meets the held one.
    if (held_elsewhere(e, st)) return FMR_NO_ENTRY;
    if (b_own) {
        checked_stat_keep(path, st);
        return FMR_OK;
    }
    if (const int32_t rc = noted_spelling(e, ps_asked, st); rc != kNotNoted) return rc;
    return one_name_now(e, ps_asked);
}

FM_XENTRY_T *linux_held_twin(const FM_XENTRY_T *fresh) {
    const FsNode *f = node_of(fresh);
    if (f == nullptr || !f->seen_known) return nullptr;
    HeldNodes &h = held_nodes();
    std::lock_guard<std::mutex> guard(h.m);
    for (const FsNode *n = h.lists[list_of(f->seen_dev, f->seen_ino)]; n != nullptr; n = n->held_next) {
        if (n->held_dev == f->seen_dev && n->held_ino == f->seen_ino && n->vol_serial == f->vol_serial)
            return n->held_entry;
    }
    return nullptr;
}

bool linux_is_twin(const FM_XENTRY_T *e, const FM_XENTRY_T *fresh) {
    const FsNode *n = node_of(e), *f = node_of(fresh);
    if (n == nullptr || f == nullptr || !f->seen_known || type_of(e->ui4_mode) != type_of(fresh->ui4_mode))
        return false;
    {
        std::lock_guard<std::mutex> guard(held_nodes().m);
        if (!n->held_listed || n->held_dev != f->seen_dev || n->held_ino != f->seen_ino ||
            n->vol_serial != f->vol_serial) {
            return false;
        }
    }
    // Still held open: an unmount may have closed its descriptors, and a
    // number nobody holds may be another file's by now.
    for (const DescRec *r = n->head; r != nullptr; r = r->next) {
        if (r->fd.load() >= 0) return true;
    }
    return false;
}

}  // namespace tvmw::fm
