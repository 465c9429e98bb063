// Open multi-part files: one stream over the parts of a series. A handle
// that is not a series forwards to its x_fm_* twin.
#include <cstring>
#include <optional>
#include <new>

#include "storage/fm_internal.h"
#include "storage/mfw/fm_mfw_priv.h"

namespace tvmw::fm::mfw {
namespace {

int32_t free_fct(HANDLE_T, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t ui1_flag) {
    if (ui1_flag != 1 || e_type != HT_FM_MFW_FILE) return 1;
    File *f = static_cast<File *>(pv_obj);
    {
        std::lock_guard<std::mutex> g(f->lock);
        // Requests still running keep the object: the last one to finish
        // frees it.
        if (f->ui4_reqs > 0) {
            f->b_orphan = true;
            return 1;
        }
    }
    // x_fm_mfw_close closed the current part and answered its failure; a
    // handle freed by other means has no caller to answer.
    (void)file_destroy(f);
    return 1;
}

}  // namespace

File *file_of(HANDLE_T h) {
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h, &type, &obj) != HR_OK || type != HT_FM_MFW_FILE) return nullptr;
    return static_cast<File *>(obj);
}

namespace {

// Closes a part file; a failure (its sync: what was written to it may not
// be on the volume) is kept for the next answer, the first one first. A
// part file whose volume's unmount took it (-3 while it goes, -2 after)
// has nothing left to report: the series answers -31 until its last close,
// which only forgets it. The handle is closed only while its value still
// names the part file opened (the unmount freed it, and another client's
// file may have its value by now).
void close_part(File *f, HANDLE_T h, FM_FILE_DESC_T *obj) {
    const int32_t rc = close_kept(h, obj);
    if (rc != FMR_OK && rc != FMR_HANDLE && rc != FMR_INVAL && f->i4_close_err == FMR_OK) f->i4_close_err = rc;
}

}  // namespace

int32_t file_destroy(File *f) {
    for (uint32_t i = 0; i < f->ui4_held; ++i)
        if (f->pt_held[i].h != f->h_part) close_part(f, f->pt_held[i].h, f->pt_held[i].pt_obj);  // requests done
    if (f->h_part != NULL_HANDLE) close_part(f, f->h_part, f->pt_part_obj);
    const int32_t rc = f->i4_close_err;
    x_mem_free(f->pt_held);
    delete f;
    return rc;
}

namespace {

Held *held_of(File *f, HANDLE_T h) {
    for (uint32_t i = 0; i < f->ui4_held; ++i)
        if (f->pt_held[i].h == h) return &f->pt_held[i];
    return nullptr;
}

// The current part file stops being current: it is closed now, or by its
// last request when some still run on it.
void leave_part(File *f) {
    HANDLE_T h = f->h_part;
    FM_FILE_DESC_T *obj = f->pt_part_obj;
    f->h_part = NULL_HANDLE;
    f->pt_part_obj = nullptr;
    if (h != NULL_HANDLE && held_of(f, h) == nullptr) close_part(f, h, obj);  // idle: nothing to wait for
}

// The answer of a call that may have closed a part file: its close's
// failure once, in place of a success.
int32_t with_close_err(File *f, int32_t rc) {
    if (rc != FMR_OK || f->i4_close_err == FMR_OK) return rc;
    rc = f->i4_close_err;
    f->i4_close_err = FMR_OK;
    return rc;
}

}  // namespace

bool held_add(File *f) {
    Held *e = held_of(f, f->h_part);
    if (e == nullptr) {
        if (f->ui4_held == f->ui4_held_cap) {
            uint32_t cap = f->ui4_held_cap + 4;
            Held *p = static_cast<Held *>(x_mem_realloc(f->pt_held, cap * sizeof(Held)));
            if (p == nullptr) return false;
            f->pt_held = p;
            f->ui4_held_cap = cap;
        }
        e = &f->pt_held[f->ui4_held++];
        *e = Held{f->h_part, 0, f->pt_part_obj};
    }
    ++e->ui4_reqs;
    return true;
}

void held_done(File *f, HANDLE_T h) {
    Held *e = held_of(f, h);
    if (e == nullptr || --e->ui4_reqs > 0) return;
    FM_FILE_DESC_T *obj = e->pt_obj;
    *e = f->pt_held[--f->ui4_held];
    if (h != f->h_part) close_part(f, h, obj);  // left behind, and now idle
}

namespace {

// Parts only opened for reading and writing in place: creating, truncating
// or appending belongs to the series, not to one part.
uint32_t part_flags(uint32_t flags) {
    return flags & ~(FM_OPEN_CREATE | FM_OPEN_EXCLUDE | FM_OPEN_TRUNC | FM_OPEN_APPEND);
}

}  // namespace

uint32_t part_of(const Rec *r, uint64_t pos) {
    uint32_t lo = 0, hi = r->ui4_parts;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (r->pt_parts[mid].ui8_start <= pos)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

int32_t place(File *f, uint32_t i, uint64_t pos) {
    const Rec *r = f->pt_rec;
    const Part &p = r->pt_parts[i];
    if (f->h_part == NULL_HANDLE || f->ui4_part != i) {
        char *path = _fm_mfw_part_path(r->t_info.ps_dir, r->t_info.ps_pattern, p.ui4_idx);
        if (path == nullptr) return FMR_CORE;
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = x_fm_open(NULL_HANDLE, path, part_flags(f->ui4_flags), f->ui4_mode, f->b_direct, &h);
        x_mem_free(path);
        if (rc != FMR_OK) return FMR_CORE;
        // Kept with its object; a value an unmount freed at once is
        // another's by now, and is not closed here.
        FM_FILE_DESC_T *obj = keep_file(h);
        if (obj == nullptr) return FMR_CORE;
        leave_part(f);
        f->h_part = h;
        f->pt_part_obj = obj;
        f->ui4_part = i;
        f->ui8_part_off = 0;
    } else if (!names_kept(f->h_part, f->pt_part_obj)) {
        // The part's file went with its volume (an unmount not yet heard
        // by the series): its value may name another client's file now.
        return FMR_HANDLE;
    }
    uint64_t off = pos - p.ui8_start;
    if (off != f->ui8_part_off) {
        uint64_t at = 0;
        if (x_fm_lseek(f->h_part, static_cast<int64_t>(off), FM_SEEK_BGN, &at) != FMR_OK || at != off) return FMR_INVAL;
        f->ui8_part_off = off;
    }
    return FMR_OK;
}

int32_t segment(File *f, uint32_t left, uint32_t *seg) {
    const Rec *r = f->pt_rec;
    uint32_t i = part_of(r, f->ui8_pos);
    int32_t rc = place(f, i, f->ui8_pos);
    if (rc != FMR_OK) return rc;
    uint64_t room = r->pt_parts[i].ui8_end - f->ui8_pos;
    *seg = left < room ? left : static_cast<uint32_t>(room);
    return FMR_OK;
}

namespace {

// Guards of one call on an open series: the object lock, then the record's.
struct Locked {
    explicit Locked(File *f) : obj(f->lock), rec(f->pt_rec->lock) { settle(f->pt_rec); }
    std::lock_guard<std::mutex> obj;
    std::lock_guard<std::mutex> rec;
};

}  // namespace

int32_t usable(const Rec *r) {
    if (r->ui4_state == kStateGone) return FMR_DEVICE_REMOVED;
    return r->ui4_parts == 0 ? FMR_INVAL : FMR_OK;
}

namespace {

// Reads or writes count bytes from the position, part by part.
template <bool kWrite, typename Buf>
int32_t transfer(File *f, Buf buf, uint32_t count, uint32_t *pdone) {
    uint32_t done = 0;
    int32_t rc = FMR_OK;
    while (done < count) {
        uint32_t seg = 0;
        rc = segment(f, count - done, &seg);
        if (rc != FMR_OK) break;
        uint32_t got = 0;
        if constexpr (kWrite)
            rc = x_fm_write(f->h_part, buf + done, seg, &got);
        else
            rc = x_fm_read(f->h_part, buf + done, seg, &got);
        if (rc == FMR_EOF) got = 0;
        done += got;
        f->ui8_pos += got;
        f->ui8_part_off += got;
        if constexpr (kWrite) {
            Part &p = f->pt_rec->pt_parts[f->ui4_part];
            if (f->ui8_part_off > p.ui8_size) p.ui8_size = f->ui8_part_off;
        }
        if (rc == FMR_EOF || (rc == FMR_OK && got < seg)) {
            // A part shorter than its range: the stream ends here for now.
            rc = done == 0 ? FMR_EOF : FMR_OK;
            break;
        }
        if (rc != FMR_OK) break;
    }
    *pdone = done;
    return rc;
}

}  // namespace
}  // namespace tvmw::fm::mfw

using namespace tvmw::fm::mfw;

extern "C" int32_t x_fm_mfw_open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_mode,
                                 uint8_t b_direct, HANDLE_T *ph_file) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    if (ps_path == nullptr || ph_file == nullptr) return FMR_ARG;
    if (ui4_flags & FM_OPEN_CREATE) return FMR_INVAL;
    uint8_t complete = 0;
    FM_MFW_INFO_T info{};
    int32_t rc = FMR_OK;
    switch (probe(h_dir, ps_path, &complete, &info, &rc)) {
    case Probe::kPlain: return x_fm_open(h_dir, ps_path, ui4_flags, ui4_mode, b_direct, ph_file);
    case Probe::kFailed: return rc;
    case Probe::kSeries: break;
    }
    if (!complete) {
        info_free(&info);
        return FMR_INVAL;
    }
    // The volume's key for the close's turn, asked before anything is taken.
    const uint64_t vol = volume_of(info.ps_dir);
    Rec *r = nullptr;
    rc = rec_get(&info, &r);
    info_free(&info);  // taken by the record, or a copy of its own
    if (rc != FMR_OK) return rc;
    File *f = new (std::nothrow) File;
    if (f == nullptr) {
        std::lock_guard<std::mutex> g(r->lock);
        settle(r);
        rec_unreserve(r);
        return FMR_CORE;
    }
    f->pt_rec = r;
    f->ui8_vol = vol;
    f->ui4_flags = ui4_flags;
    f->ui4_mode = ui4_mode;
    f->b_direct = b_direct;
    std::lock_guard<std::mutex> g(r->lock);
    settle(r);
    rc = usable(r);
    HANDLE_T h = NULL_HANDLE;
    if (rc == FMR_OK && handle_alloc(HT_FM_MFW_FILE, f, nullptr, free_fct, &h) != HR_OK) rc = FMR_HANDLE;
    if (rc != FMR_OK) {
        rec_unreserve(r);
        delete f;
        return rc;
    }
    f->ui8_pos = r->t_info.ui4_kind == FM_MFW_KIND_IN_PART0 ? FM_MFW_DESC_SIZE : 0;
    rc = place(f, 0,
               r->t_info.ui4_kind == FM_MFW_KIND_IN_PART0 && r->pt_parts[0].ui8_end >= FM_MFW_DESC_SIZE
                   ? FM_MFW_DESC_SIZE
                   : 0);
    if (rc != FMR_OK) {
        rec_unreserve(r);
        (void)handle_free(h, 1);  // closes what place() opened
        return rc;
    }
    if (r->ui4_state != kStateGone) r->ui4_state = kStateOpen;
    *ph_file = h;
    return FMR_OK;
}

extern "C" int32_t x_fm_mfw_read(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint32_t *pui4_read) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) return x_fm_read(h_file, pv_data, ui4_count, pui4_read);
    if (pv_data == nullptr || pui4_read == nullptr) return FMR_ARG;
    *pui4_read = 0;
    Locked g(f);
    int32_t rc = usable(f->pt_rec);
    if (rc != FMR_OK) return rc;
    uint64_t end = rec_end(f->pt_rec);
    if (f->ui8_pos >= end) return FMR_EOF;
    uint32_t count = end - f->ui8_pos < ui4_count ? static_cast<uint32_t>(end - f->ui8_pos) : ui4_count;
    return transfer<false>(f, static_cast<uint8_t *>(pv_data), count, pui4_read);
}

extern "C" int32_t x_fm_mfw_write(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint32_t *pui4_write) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) return x_fm_write(h_file, pv_data, ui4_count, pui4_write);
    if (pv_data == nullptr || pui4_write == nullptr) return FMR_ARG;
    *pui4_write = 0;
    Locked g(f);
    Rec *r = f->pt_rec;
    int32_t rc = usable(r);
    if (rc != FMR_OK) return rc;
    // A series opened for reading never grows.
    if ((f->ui4_flags & FM_OPEN_ACCESS_MASK) == FM_OPEN_READ) return FMR_ACCESS_DENY;
    uint64_t new_end = f->ui8_pos + ui4_count;
    if (new_end > rec_end(r)) {
        rc = rec_grow(r, new_end, 1);
        if (rc != FMR_OK) return rc;
    }
    rc = transfer<true>(f, static_cast<const uint8_t *>(pv_data), ui4_count, pui4_write);
    if (f->ui8_pos > r->ui8_total) r->ui8_total = f->ui8_pos;
    // A part left for the next one failed its close: the bytes written to
    // it may not be on the volume, as a plain file's close would answer.
    return with_close_err(f, rc);
}

extern "C" int32_t x_fm_mfw_lseek(HANDLE_T h_file, int64_t i8_offset, uint8_t ui1_whence, uint64_t *pui8_pos) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) return x_fm_lseek(h_file, i8_offset, ui1_whence, pui8_pos);
    if (pui8_pos == nullptr) return FMR_ARG;
    if (ui1_whence < FM_SEEK_BGN || ui1_whence > FM_SEEK_END) return FMR_ARG;
    Locked g(f);
    Rec *r = f->pt_rec;
    int32_t rc = usable(r);
    if (rc != FMR_OK) return rc;
    const uint64_t head = r->t_info.ui4_kind == FM_MFW_KIND_IN_PART0 ? FM_MFW_DESC_SIZE : 0;
    const uint64_t end = rec_end(r);
    uint64_t base = ui1_whence == FM_SEEK_BGN ? head : ui1_whence == FM_SEEK_CUR ? f->ui8_pos : end;
    // The target in 64 bits without overflow, kept between the descriptor
    // (position 0 of the caller) and the stream end.
    uint64_t target;
    if (i8_offset < 0) {
        uint64_t back = static_cast<uint64_t>(-(i8_offset + 1)) + 1;
        target = back > base ? 0 : base - back;
    } else {
        uint64_t fwd = static_cast<uint64_t>(i8_offset);
        target = fwd > end || base > end - fwd ? end : base + fwd;
    }
    if (target < head) target = head;
    if (target > end) target = end;
    if (target < end) {
        rc = place(f, part_of(r, target), target);
        if (rc != FMR_OK) return rc;
    }
    f->ui8_pos = target;
    *pui8_pos = target - head;
    return FMR_OK;
}

extern "C" int32_t x_fm_mfw_feof(HANDLE_T h_file, uint8_t *pb_eof) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) return x_fm_feof(h_file, pb_eof);
    if (pb_eof == nullptr) return FMR_ARG;
    Locked g(f);
    int32_t rc = usable(f->pt_rec);
    if (rc != FMR_OK) return rc;
    *pb_eof = f->ui8_pos >= rec_end(f->pt_rec) ? 1 : 0;
    return FMR_OK;
}

extern "C" int32_t x_fm_mfw_delay_close_current_file(HANDLE_T h_file) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) {
        // No twin to forward to: a handle of another kind has no part file.
        HANDLE_TYPE_T type = 0;
        return x_handle_get_type(h_file, &type) == HR_OK ? FMR_INVAL : FMR_HANDLE;
    }
    Locked g(f);
    leave_part(f);
    return with_close_err(f, FMR_OK);
}

extern "C" int32_t x_fm_mfw_get_info_by_handle(HANDLE_T h_file, FM_FILE_INFO_T *pt_info) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) return x_fm_get_info_by_handle(h_file, pt_info);
    if (pt_info == nullptr) return FMR_ARG;
    Locked g(f);
    int32_t rc = usable(f->pt_rec);
    return rc != FMR_OK ? rc : rec_info(f->pt_rec, pt_info);
}

extern "C" int32_t x_fm_mfw_close(HANDLE_T h_file) {
    Svc &s = svc();
    if (!s.b_inited.load()) return FMR_NOT_INIT;
    // A plain file has nothing to do with creation or analysis: it never
    // waits for them.
    std::unique_lock<std::mutex> cl(s.close_lock);
    File *f = file_of(h_file);
    if (f == nullptr) {
        cl.unlock();
        return x_fm_close(h_file);
    }
    // The turn of the series' volume: a close inside a stuck stick holds
    // no close, creation or analysis on another volume.
    std::optional<OpTurn> op;
    for (uint64_t vol = f->ui8_vol;; vol = f->ui8_vol) {
        cl.unlock();
        op.reset();
        op.emplace(vol);
        cl.lock();
        f = file_of(h_file);
        if (f == nullptr) return FMR_HANDLE;  // closed meanwhile: the value may be another's by now
        if (f->ui8_vol == vol) break;         // else the value is another series' by now, elsewhere
    }
    cl.unlock();
    Rec *r = f->pt_rec;
    int32_t rc;
    {
        // Waits for a call in progress on the object before it goes. The
        // current part closes here, so that its close's failure (and one
        // not yet answered) is the close's answer, as a plain file's close
        // answers its sync; a part still carrying requests closes with
        // the last of them.
        Locked g(f);
        leave_part(f);
        rc = with_close_err(f, FMR_OK);
    }
    cl.lock();
    const bool freed = handle_free(h_file, 1) == HR_OK;
    cl.unlock();
    if (!freed) return FMR_HANDLE;
    std::lock_guard<std::mutex> g(r->lock);
    settle(r);
    // The last close's trim rewrites the descriptor: its failure is the
    // close's when the parts closed well.
    const int32_t trc = rec_put(r);
    return rc != FMR_OK ? rc : trc;
}
