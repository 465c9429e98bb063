// Creation of a multi-part file ahead of use ("MFW_CRET") and analysis of a
// volume's free space ("MFW_ANLS"), each request on a thread of its own,
// their work one at a time on a volume in its operation turn, their
// callbacks outside it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "storage/fm_internal.h"
#include "storage/fm_lib.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "util/never_destroyed.h"
#include "x_thread.h"

namespace tvmw::fm::mfw {
namespace {

constexpr uint64_t kExtendStep = 0x200000;
constexpr uint64_t kHalvingBelow = 4ull << 30;  // parts are halved only on volumes with less free space
constexpr uint8_t kOpAnalyse = 1, kOpCreate = 2;
constexpr uint8_t kPhaseCheck = 1, kPhaseAlloc = 2;
// Where the original reported its failures; kept for the console's readers.
constexpr int kCretLine = 1617, kAnlsLine = 1489;

enum class Progress : uint8_t { kNew, kChecking, kAllocating, kFinished, kCancelled, kFailed };

struct Request {
    std::mutex m;  // the cancel byte
    uint8_t b_cancel = 0;
    HANDLE_T h_self = NULL_HANDLE;
    uint8_t b_create = 0;
    FM_MFW_CREATE_T t_create{};
    FM_MFW_ANALYSE_T t_analyse{};
    char *ps_dir = nullptr, *ps_name = nullptr, *ps_pattern = nullptr, *ps_path = nullptr;
    Progress e_state = Progress::kNew;
    OpTurn *pt_op = nullptr;  // its volume's operation turn, held while it runs
};

// Requests of one kind in flight at once, each on its own thread: a request
// inside a stuck stick holds no request on another volume. More are refused
// (FMR_BUSY) until one ends: each thread takes of the set's memory, and
// requests piling up behind a stuck stick must not take it all.
constexpr uint32_t kMaxRequests = 16;
// The threads' names: the kind's own, then numbered ("MFW_CRET_2", ...) for
// one started while others run or before an ended one's name went, or
// while a thread of the host's holds a name.
constexpr const char *kThreadNames[2] = {"MFW_ANLS", "MFW_CRET"};
constexpr int kLastName = 99;

struct InFlight {
    std::mutex m;
    uint32_t at[2] = {0, 0};  // 0 analyses, 1 creations
};
// Never destroyed: a request's thread may end after the process's exit began.
InFlight &in_flight() {
    static util::NeverDestroyed<InFlight> s;
    return *s;
}

char *dup(const char *s) {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    char *p = static_cast<char *>(x_mem_alloc(n + 1));
    if (p != nullptr) std::memcpy(p, s, n + 1);
    return p;
}

// A request's handle is the library's: its thread hands it to
// "mfw_msg_thrd" once the request ended. A client's x_handle_free (from a
// callback, say) is refused, or the record would stay behind unfreed.
int32_t req_free_fct(HANDLE_T, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t ui1_flag) {
    if (e_type != HT_FM_MFW_REQ) return 1;
    if (ui1_flag != 1) return 0;
    Request *q = static_cast<Request *>(pv_obj);
    x_mem_free(q->ps_dir);
    x_mem_free(q->ps_name);
    x_mem_free(q->ps_pattern);
    x_mem_free(q->ps_path);
    delete q;
    return 1;
}

bool cancelled(Request *q) {
    std::lock_guard<std::mutex> g(q->m);
    return q->b_cancel != 0;
}

// Lets go of a held lock for a scope, and takes it back at the end of the
// scope, also when the thread ends inside it.
class Unlocked {
public:
    explicit Unlocked(OpTurn &l) : l_(l) { l_.unlock(); }
    ~Unlocked() { l_.lock(); }
    Unlocked(const Unlocked &) = delete;
    Unlocked &operator=(const Unlocked &) = delete;

private:
    OpTurn &l_;
};

// Tells the caller; data by pointer or by value as the event has it. The
// callback runs without the operation turn: it may close a series (which
// takes its volume's turn) or wait for another thread that does.
void tell(Request *q, uint32_t ev, void *data) {
    FM_MFW_NFY_FCT_T nfy = q->b_create ? q->t_create.pf_nfy : q->t_analyse.pf_nfy;
    void *tag = q->b_create ? q->t_create.pv_tag : q->t_analyse.pv_tag;
    if (nfy == nullptr) return;
    Unlocked u(*q->pt_op);
    nfy(q->h_self, tag, ev, data);
}

void tell_code(Request *q, uint32_t ev, uintptr_t code) { tell(q, ev, reinterpret_cast<void *>(code)); }

void progress(Request *q, uint8_t op, uint8_t phase, uint32_t thousandths) {
    FM_MFW_PROGRESS_T p{op, phase, thousandths};
    tell(q, FM_MFW_EV_PROGRESS, &p);
}

void free_space(Request *q, uint64_t bytes) {
    uint64_t both[2] = {bytes, bytes};
    tell(q, FM_MFW_EV_FREE_SPACE, both);
}

uint64_t free_bytes(const FM_FS_INFO_T &fs) {
    if (fs.ui8_blk_size != 0 && fs.ui8_free_blk > UINT64_MAX / fs.ui8_blk_size) return UINT64_MAX;
    return fs.ui8_free_blk * fs.ui8_blk_size;
}

// Thousandths of the requested size allocated so far, at most 1000.
uint32_t permille(uint64_t done, uint64_t size) {
    if (size == 0 || done >= size) return 1000;
    // done < size: done * 1000 overflows only past 2^54 bytes; divide first then.
    uint64_t v = done <= UINT64_MAX / 1000 ? done * 1000 / size : done / (size / 1000 + 1);
    return v > 1000 ? 1000 : static_cast<uint32_t>(v);
}

void end_cancelled(Request *q) {
    q->e_state = Progress::kCancelled;
    tell_code(q, FM_MFW_EV_CANCEL_SEEN, 0);
    tell_code(q, FM_MFW_EV_CREATE_FAIL, FM_MFW_FAIL_CANCELLED);
}

void end_failed(Request *q, uint32_t reason) {
    q->e_state = Progress::kFailed;
    tell_code(q, FM_MFW_EV_CREATE_FAIL, reason);
}

// Checks of the target volume: mounted on a device, FAT or NTFS. Entry
// locks are held only for these look-ups, never for the whole creation.
uint32_t volume_reason(const char *dir, const FM_FS_INFO_T &fs) {
    char dev[FM_NAME_BUF_LEN];
    uint32_t type = 0;
    if (fm_get_dev_info_by_path(NULL_HANDLE, dir, dev, sizeof dev, &type) != FMR_OK) return FM_MFW_FAIL_NO_MOUNT;
    FM_FILE_INFO_T di{};
    if (x_fm_get_info_by_name(NULL_HANDLE, dev, &di) != FMR_OK) return FM_MFW_FAIL_NO_MOUNT;
    uint32_t t = di.ui4_mode & FM_MODE_TYPE_MASK;
    if (t != FM_MODE_TYPE_BLK && t != FM_MODE_TYPE_CHR) return FM_MFW_FAIL_GENERAL;
    if (fs.ui4_fs_type != FM_TYPE_FAT && fs.ui4_fs_type != FM_TYPE_NTFS) return FM_MFW_FAIL_FS_TYPE;
    return 0;
}

// A part file open while its callbacks run: closed when the scope ends,
// also when the thread ends inside a callback. Its object is kept with
// it: an unmount (a callback's, or the stick's removal) frees the handle,
// and its value may name another client's file by the close.
struct PartFile {
    HANDLE_T h = NULL_HANDLE;
    FM_FILE_DESC_T *obj = nullptr;
    PartFile() = default;
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    ~PartFile() {
        if (h != NULL_HANDLE) (void)close_kept(h, obj);  // a creation failing already: its reason is the answer
    }
    // Opens the part (its object kept); false when it cannot be opened.
    bool open(const char *path) {
        if (x_fm_open(NULL_HANDLE, path, FM_OPEN_EXCLUDE | FM_OPEN_CREATE | FM_OPEN_RDWR, 0777, 1, &h) != FMR_OK) {
            h = NULL_HANDLE;
            return false;
        }
        obj = keep_file(h);
        if (obj == nullptr) h = NULL_HANDLE;  // freed at once: the value is not ours
        return obj != nullptr;
    }
    // The close of a part made whole: its answer says whether its size and
    // blocks reached the volume (a failing stick fails the creation).
    int32_t close() {
        const int32_t rc = close_kept(h, obj);
        h = NULL_HANDLE;
        obj = nullptr;
        return rc;
    }
};

// A part as made: the volume's number for it while it was held open, and
// its size.
struct Made {
    uint32_t inode;
    uint64_t size;
};

// Whether the file at path is a file of the size made that starts with
// zeros (its first KiB, or all of a shorter one), asked of it held open,
// and, on a volume that keeps its numbers, the very file made.
bool made_part(const char *path, const Made &m, bool renumbers) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, path, FM_OPEN_READ, 0, 0, &h) != FMR_OK) return false;
    FM_FILE_INFO_T fi{};
    const uint64_t size = m.size;
    bool ok = x_fm_get_info_by_handle(h, &fi) == FMR_OK && type_of(fi.ui4_mode) == FM_MODE_TYPE_FILE &&
              fi.ui8_size == size && (renumbers || fi.ui4_inode == m.inode);
    uint8_t buf[1024];
    const uint32_t want = size < sizeof buf ? static_cast<uint32_t>(size) : static_cast<uint32_t>(sizeof buf);
    uint32_t total = 0, got = 0;
    while (ok && total < want && x_fm_read(h, buf + total, want - total, &got) == FMR_OK && got > 0) total += got;
    ok = ok && total == want;
    for (uint32_t i = 0; ok && i < want; ++i) ok = buf[i] == 0;
    (void)x_fm_close(h);  // read only
    return ok;
}

// The parts a creation made, each by the size it was made to and its
// number: the creation's callbacks may delete, move or replace them, or the
// folder, under it. Each part is closed once made (a user's delete of it
// goes at once); on FAT and exFAT a closed file's number says nothing (they
// number it anew when the kernel forgets it) and names, sizes and zeros
// decide, elsewhere the number decides too.
class PartsMade {
public:
    PartsMade() = default;
    ~PartsMade() { x_mem_free(p_); }
    PartsMade(const PartsMade &) = delete;
    PartsMade &operator=(const PartsMade &) = delete;
    bool add(uint32_t inode, uint64_t size) {
        if (n_ == cap_) {
            uint32_t cap = cap_ == 0 ? 8 : cap_ * 2;
            if (cap < cap_ || static_cast<size_t>(cap) > SIZE_MAX / sizeof(Made)) return false;
            void *p = x_mem_realloc(p_, cap * sizeof(Made));
            if (p == nullptr) return false;
            p_ = static_cast<Made *>(p);
            cap_ = cap;
        }
        p_[n_++] = Made{inode, size};
        return true;
    }
    uint64_t first_size() const { return n_ == 0 ? 0 : p_[0].size; }
    // Part 0's number, or null where any number goes (a volume that
    // renumbers).
    const uint32_t *first_inode(bool renumbers) const { return n_ == 0 || renumbers ? nullptr : &p_[0].inode; }
    void drop_desc(const char *desc, uint32_t kind, bool renumbers) const {
        FM_FILE_INFO_T fi{};
        if (kind == FM_MFW_KIND_IN_PART0 &&
            (x_fm_get_info_by_name(NULL_HANDLE, desc, &fi) != FMR_OK || type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE ||
             fi.ui8_size != first_size() || (!renumbers && fi.ui4_inode != p_[0].inode)))
            return;  // no longer the part made: the user's
        // A delete that fails too (a stick failing every call) leaves what
        // the volume holds: the creation's answer is its failure all the same.
        (void)x_fm_delete_file(NULL_HANDLE, desc);
    }
    // Whether every part's name in the series' folder still holds a file of
    // the size it was made to, starting with zeros as a part made and not
    // yet written does (asked of the file held open): not deleted, moved,
    // replaced by a file of the user's, or left in a folder renamed
    // meanwhile.
    bool hold(const Request *q, bool renumbers) const {
        for (uint32_t i = 0; i < n_; ++i) {
            std::unique_ptr<char, void (*)(void *)> path(_fm_mfw_part_path(q->ps_dir, q->ps_pattern, i), x_mem_free);
            if (path == nullptr || !made_part(path.get(), p_[i], renumbers)) return false;
        }
        return true;
    }

private:
    Made *p_ = nullptr;
    uint32_t n_ = 0, cap_ = 0;
};

// One part: made, extended step by step to its size, closed. 0 when done,
// else the failure reason (cancellation reported here).
uint32_t make_part(Request *q, const char *path, uint64_t part_size, uint64_t *allocated, uint64_t size,
                   PartsMade *made) {
    PartFile part;
    if (!part.open(path)) return FM_MFW_FAIL_GENERAL;
    const HANDLE_T h = part.h;
    FM_FILE_INFO_T fi{};
    if (x_fm_get_info_by_handle(h, &fi) != FMR_OK || !made->add(fi.ui4_inode, part_size)) return FM_MFW_FAIL_GENERAL;
    uint64_t have = 0;
    uint32_t reason = 0;
    while (have < part_size) {
        if (cancelled(q)) {
            reason = FM_MFW_FAIL_CANCELLED;
            break;
        }
        uint64_t step = part_size - have < kExtendStep ? part_size - have : kExtendStep;
        // The part's blocks are taken as it grows: on a volume that keeps
        // sparse files a plain growth takes none, and the series would be
        // reported made without the room its recording needs.
        const int32_t rc = reserve_kept(h, part.obj, have + step);
        if (rc != FMR_OK) {
            reason = rc == FMR_NO_SPACE ? FM_MFW_FAIL_NO_SPACE : FM_MFW_FAIL_GENERAL;
            break;
        }
        have += step;
        *allocated += step;
        progress(q, kOpCreate, kPhaseAlloc, permille(*allocated, size));
    }
    if (reason == 0 && part.close() != FMR_OK) reason = FM_MFW_FAIL_GENERAL;
    return reason;
}

void create_body(Request *q) {
    const FM_MFW_CREATE_T &c = q->t_create;
    q->e_state = Progress::kChecking;
    (void)x_dbg_stmt("%s:Get file system info!\n", "_fm_mfw_cret");
    if (cancelled(q)) return end_cancelled(q);
    FM_FS_INFO_T fs{};
    int32_t rc = x_fm_get_fs_info(NULL_HANDLE, q->ps_dir, &fs);
    if (rc != FMR_OK) {
        (void)x_dbg_stmt("[FM] %s: line:%d, return %ld\n", "_fm_mfw_cret", kCretLine, static_cast<long>(rc));
        return end_failed(q, FM_MFW_FAIL_GENERAL);
    }
    char *desc = c.ui4_kind == FM_MFW_KIND_IN_PART0 ? _fm_mfw_part_path(q->ps_dir, q->ps_pattern, 0)
                                                    : _fm_mfw_join_path(q->ps_dir, q->ps_name);
    if (desc == nullptr) return end_failed(q, FM_MFW_FAIL_GENERAL);
    q->ps_path = desc;
    FM_FILE_INFO_T fi{};
    if (x_fm_get_info_by_name(NULL_HANDLE, desc, &fi) == FMR_OK) return end_failed(q, FM_MFW_FAIL_EXIST);
    uint32_t reason = volume_reason(q->ps_dir, fs);
    if (reason != 0) return end_failed(q, reason);

    uint64_t avail = free_bytes(fs);
    progress(q, kOpCreate, kPhaseCheck, 1000);
    free_space(q, avail);
    q->e_state = Progress::kAllocating;
    progress(q, kOpCreate, kPhaseAlloc, 0);
    if (cancelled(q)) return end_cancelled(q);
    if (avail < c.ui8_size) return end_failed(q, FM_MFW_FAIL_NO_SPACE);

    uint64_t stream = c.ui8_size + (c.ui4_kind == FM_MFW_KIND_IN_PART0 ? FM_MFW_DESC_SIZE : 0);
    uint64_t part = part_max();
    if (avail < kHalvingBelow)
        while (part > avail && part > 1) part /= 2;
    if (part > stream) part = stream;
    uint64_t allocated = 0, at = 0;
    uint32_t n = 0;
    PartsMade made;
    do {
        if (cancelled(q)) return end_cancelled(q);
        uint64_t this_part = stream - at < part ? stream - at : part;
        std::unique_ptr<char, void (*)(void *)> path(_fm_mfw_part_path(q->ps_dir, q->ps_pattern, n), x_mem_free);
        reason =
            path == nullptr ? FM_MFW_FAIL_GENERAL : make_part(q, path.get(), this_part, &allocated, c.ui8_size, &made);
        path.reset();
        if (reason == FM_MFW_FAIL_CANCELLED) return end_cancelled(q);
        if (reason != 0) return end_failed(q, reason);  // the parts made so far stay
        at += this_part;
        ++n;
    } while (at < stream);

    // The callbacks ran while the parts were made: a descriptor is written
    // only over the parts made, or it would name files of the user's as
    // the recording (which a series delete then deletes).
    // Kind 1's descriptor goes into part 0 itself: only into a file of the
    // size made (another thread may have put one there since).
    const bool renumbers = volume_renumbers(q->ps_dir);
    if (!made.hold(q, renumbers)) return end_failed(q, FM_MFW_FAIL_GENERAL);
    bool written = false;
    rc = c.ui4_kind == FM_MFW_KIND_IN_PART0
             ? write_desc_into(desc, q->ps_pattern, n, made.first_size(), made.first_inode(renumbers), &written)
             : write_desc_new(desc, q->ps_pattern, n, &written);
    if (rc != FMR_OK) {
        // A descriptor whose write or sync failed may still be on the volume:
        // it goes (kind 0: the file made for it; kind 1: part 0, while its
        // name holds a file of the size made), so that a creation that
        // answers a failure leaves no series behind, only parts.
        if (written) made.drop_desc(desc, c.ui4_kind, renumbers);
        return end_failed(q, FM_MFW_FAIL_GENERAL);
    }
    uint8_t multi = 0, complete = 0;
    FM_MFW_INFO_T info{};
    Rec *r = nullptr;
    if (_fm_mfw_read_desc(NULL_HANDLE, desc, &multi, &complete, &info) == FMR_OK && multi && complete &&
        rec_get(&info, &r) == FMR_OK) {
        std::lock_guard<std::mutex> g(r->lock);
        settle(r);
        if (r->ui4_state == kStateGone) {
            rec_unreserve(r);  // its volume went meanwhile
        } else {
            rec_drop_reserved(r);
            if (r->ui4_open == 0 && r->ui4_state == kStateOpen) r->ui4_state = kStateMade;
            r->ui8_total = stream;
        }
    }
    info_free(&info);
    q->e_state = Progress::kFinished;
    tell_code(q, FM_MFW_EV_CREATE_DONE, 0);
    if (cancelled(q)) tell_code(q, FM_MFW_EV_CANCEL_LATE, FM_MFW_FAIL_LATE);
}

void analyse_body(Request *q) {
    (void)x_dbg_stmt("%s:Get file system info!\n", "_fm_mfw_anls");
    FM_FS_INFO_T fs{};
    int32_t rc = x_fm_get_fs_info(NULL_HANDLE, q->ps_path, &fs);
    if (rc != FMR_OK) {
        (void)x_dbg_stmt("[FM] %s: line:%d, return %ld\n", "_fm_mfw_anls", kAnlsLine, static_cast<long>(rc));
        q->e_state = Progress::kFailed;
        tell_code(q, FM_MFW_EV_ANALYSE_FAIL, 1);
        return;
    }
    progress(q, kOpAnalyse, kPhaseCheck, 1000);
    free_space(q, free_bytes(fs));
    q->e_state = Progress::kFinished;
}

// Hands a finished request's handle to "mfw_msg_thrd" to be freed; also
// when its thread ends inside a callback.
struct ReqEnd {
    HANDLE_T h;
    ReqEnd(const ReqEnd &) = delete;
    ReqEnd &operator=(const ReqEnd &) = delete;
    ~ReqEnd() {
        if (post(kMsgFreeReq, &h, sizeof h, 128) != FMR_OK) {
            std::lock_guard<std::mutex> g(svc().handle_lock);
            (void)handle_free(h, 1);  // the worker cannot take it: freed here
        }
    }
};

void run(Request *q) {
    ReqEnd end{q->h_self};
    // The volume worked on, asked before any turn is taken.
    const uint64_t vol = volume_of(q->b_create ? q->ps_dir : q->ps_path);
    // A creation holds its volume's creations' turn throughout, callbacks
    // included; the operation turn only for the work (tell lets it go).
    std::optional<OpTurn> creations;
    if (q->b_create) creations.emplace(vol, Lane::kCreate);
    OpTurn op(vol);
    q->pt_op = &op;
    if (q->b_create)
        create_body(q);
    else
        analyse_body(q);
    q->pt_op = nullptr;
}

// Counts a request's thread out as it ends, also inside a callback.
struct Counted {
    uint8_t which;
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    ~Counted() {
        InFlight &f = in_flight();
        std::lock_guard<std::mutex> g(f.m);
        --f.at[which];
    }
};

// The thread of one request: it ends with the request (its handle handed
// to "mfw_msg_thrd", which then frees the request).
void thread_main(void *pv_arg) {
    Request *q;
    std::memcpy(&q, pv_arg, sizeof q);
    Counted counted{q->b_create};
    run(q);
}

// Starts the request's thread under the first of its kind's names that no
// thread holds.
int32_t start_thread(Request *q) {
    const char *base = kThreadNames[q->b_create];
    HANDLE_T th = NULL_HANDLE;
    int32_t rc = x_thread_create(&th, base, 4096, 128, thread_main, sizeof q, &q);
    for (int n = 2; rc == OSR_EXIST && n <= kLastName; ++n) {
        char name[THREAD_NAME_LEN + 1];
        std::snprintf(name, sizeof name, "%s_%d", base, n);
        rc = x_thread_create(&th, name, 4096, 128, thread_main, sizeof q, &q);
    }
    return rc;
}

// Frees the handle of a request that never started, and the record with
// it, as the worker frees one that ended: under the aborts' lock. The
// value may be one a client still holds from an earlier request (a handle
// library hands a freed value out again at once): an abort of it that
// found this record is done with it before it goes.
void drop_unstarted(HANDLE_T h) {
    std::lock_guard<std::mutex> g(svc().handle_lock);
    (void)handle_free(h, 1);
}

int32_t start(Request *q, HANDLE_T *ph_req) {
    if (handle_alloc(HT_FM_MFW_REQ, q, nullptr, req_free_fct, &q->h_self) != HR_OK) {
        x_mem_free(q->ps_dir);
        x_mem_free(q->ps_name);
        x_mem_free(q->ps_pattern);
        x_mem_free(q->ps_path);
        delete q;
        return FMR_HANDLE;
    }
    const HANDLE_T h = q->h_self;
    const uint8_t which = q->b_create;
    InFlight &f = in_flight();
    bool full;
    {
        std::lock_guard<std::mutex> g(f.m);
        full = f.at[which] >= kMaxRequests;
        if (!full) ++f.at[which];
    }
    if (full) {
        drop_unstarted(h);
        return FMR_BUSY;
    }
    // Once started, the thread owns the request: it may have ended (and its
    // handle gone) by the time this returns.
    const int32_t rc = start_thread(q);
    if (rc != OSR_OK) {
        {
            std::lock_guard<std::mutex> g(f.m);
            --f.at[which];
        }
        drop_unstarted(h);
        // Every name held (threads of the host's among them) is a limit met
        // as well; anything else is the system's refusal of a thread.
        return rc == OSR_EXIST ? FMR_BUSY : FMR_CORE;
    }
    *ph_req = h;
    return FMR_OK;
}

// A file name of the series' own directory.
bool plain_name(const char *s) {
    return s != nullptr && *s != '\0' && std::strchr(s, '/') == nullptr && std::strcmp(s, ".") != 0 &&
           std::strcmp(s, "..") != 0;
}

}  // namespace

int32_t mfw_cancel_request(void *pv_req) {
    Request *q = static_cast<Request *>(pv_req);
    std::lock_guard<std::mutex> g(q->m);
    q->b_cancel = 1;
    return FMR_OK;
}

}  // namespace tvmw::fm::mfw

using namespace tvmw::fm::mfw;

extern "C" int32_t x_fm_mfw_create(const FM_MFW_CREATE_T *pt_create, HANDLE_T *ph_req) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    if (pt_create == nullptr || ph_req == nullptr) return FMR_ARG;
    const FM_MFW_CREATE_T &c = *pt_create;
    if ((c.ui4_flags & 0xFF) != 0 || c.ps_dir == nullptr || c.ps_pattern == nullptr || c.pf_nfy == nullptr ||
        c.ui4_mode > 2 || c.ui4_kind > FM_MFW_KIND_IN_PART0 ||
        (c.ui4_kind == FM_MFW_KIND_SEPARATE && !plain_name(c.ps_desc_name)) ||
        !pattern_ok(c.ps_pattern, std::strlen(c.ps_pattern)))
        return FMR_ARG;
    Request *q = new (std::nothrow) Request;
    if (q == nullptr) return FMR_CORE;
    q->b_create = 1;
    q->t_create = c;
    q->ps_dir = dup(c.ps_dir);
    q->ps_pattern = dup(c.ps_pattern);
    q->ps_name = c.ps_desc_name != nullptr ? dup(c.ps_desc_name) : nullptr;
    if (q->ps_dir == nullptr || q->ps_pattern == nullptr || (c.ps_desc_name != nullptr && q->ps_name == nullptr)) {
        x_mem_free(q->ps_dir);
        x_mem_free(q->ps_pattern);
        x_mem_free(q->ps_name);
        delete q;
        return FMR_CORE;
    }
    q->t_create.ps_dir = q->ps_dir;
    q->t_create.ps_pattern = q->ps_pattern;
    q->t_create.ps_desc_name = q->ps_name;
    return start(q, ph_req);
}

extern "C" int32_t x_fm_mfw_analyse(const FM_MFW_ANALYSE_T *pt_analyse, HANDLE_T *ph_req) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    if (pt_analyse == nullptr || ph_req == nullptr) return FMR_ARG;
    if ((pt_analyse->ui4_flags & 0xFF) != 0 || pt_analyse->ps_path == nullptr || pt_analyse->pf_nfy == nullptr)
        return FMR_ARG;
    Request *q = new (std::nothrow) Request;
    if (q == nullptr) return FMR_CORE;
    q->t_analyse = *pt_analyse;
    q->ps_path = dup(pt_analyse->ps_path);
    if (q->ps_path == nullptr) {
        delete q;
        return FMR_CORE;
    }
    q->t_analyse.ps_path = q->ps_path;
    return start(q, ph_req);
}
