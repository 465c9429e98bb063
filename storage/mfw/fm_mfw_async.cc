// Asynchronous transfers on an open series: one file-manager request per
// part segment, gathered into one request of the caller's.
#include <cstring>
#include <new>
#include <thread>

#include "storage/fm_internal.h"
#include "storage/mfw/fm_mfw_priv.h"

namespace tvmw::fm::mfw {
namespace {

struct Req;

// One part segment's request; its address is the request's tag, so the
// array never moves while requests run.
struct Sub {
    Req *pt_req;       // the request it belongs to
    HANDLE_T h_req;    // the file manager's request
    HANDLE_T h_part;   // the part file it runs on
    uint32_t ui4_seg;  // bytes asked of it
    uint32_t ui4_got;  // bytes it reported
};

struct Req {
    Req *pt_next_free = nullptr;  // pool link
    File *pt_file = nullptr;
    uint32_t ui4_requested = 0;
    FM_ASYNC_NFY_FCT_T pf_nfy = nullptr;
    void *pv_tag = nullptr;
    HANDLE_T h_self = NULL_HANDLE;
    std::mutex m;  // the counts below; completions arrive on other threads
    bool b_all_issued = false;
    bool b_finished = false;
    uint32_t ui4_issued = 0, ui4_ok = 0, ui4_failed = 0;
    int32_t i4_last = 0;
    Sub *pt_subs = nullptr;
    uint32_t ui4_subs_cap = 0;
};

// The request whose handle the calling thread frees now (free_own).
thread_local const Req *t_freeing = nullptr;

// Frees the request's handle, the object staying for the pool. Only a free
// from outside whose callback runs at that moment (and refuses it) makes the
// handle library refuse this one: it is tried again.
void free_own(Req *q) {
    t_freeing = q;
    while (handle_free(q->h_self, 0) == HR_FREE_NOT_ALLOWED) std::this_thread::yield();
    t_freeing = nullptr;
}

int32_t req_free_fct(HANDLE_T, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t ui1_flag) {
    if (e_type != HT_FM_MFW_AREAD && e_type != HT_FM_MFW_AWRITE) return 1;
    Req *q = static_cast<Req *>(pv_obj);
    // The handle is the library's, freed when the request retires (the
    // object goes back to the pool): freed from outside (x_handle_free, in
    // the callback or after it), its value could name another object by the
    // time the library frees it.
    if (ui1_flag != 1) return q == t_freeing ? 1 : 0;
    {
        // A request still running is not freed under its transfers.
        std::lock_guard<std::mutex> g(q->m);
        if (!q->b_finished) return 0;
    }
    x_mem_free(q->pt_subs);
    delete q;
    return 1;
}

void pool_put(Req *q) {
    Svc &s = svc();
    std::lock_guard<std::mutex> g(s.pool_lock);
    q->pt_next_free = static_cast<Req *>(s.pv_pool);
    s.pv_pool = q;
}

Req *req_get(bool write) {
    Svc &s = svc();
    Req *q = nullptr;
    {
        std::lock_guard<std::mutex> g(s.pool_lock);
        q = static_cast<Req *>(s.pv_pool);
        if (q != nullptr) s.pv_pool = q->pt_next_free;
    }
    if (q == nullptr) q = new (std::nothrow) Req;
    if (q == nullptr) return nullptr;
    q->pt_next_free = nullptr;
    q->ui4_issued = q->ui4_ok = q->ui4_failed = 0;
    q->b_all_issued = q->b_finished = false;
    q->i4_last = 0;
    if (handle_alloc(write ? HT_FM_MFW_AWRITE : HT_FM_MFW_AREAD, q, nullptr, req_free_fct, &q->h_self) != HR_OK) {
        pool_put(q);
        return nullptr;
    }
    return q;
}

// The series lets go of a request whose parts have all reported: the holds
// on its part files (each closed once idle and no longer current) and its
// count of running requests, whose end frees the series' object when its
// handle went meanwhile. No lock held.
void req_release(Req *q) {
    File *f = q->pt_file;
    bool destroy = false;
    {
        std::lock_guard<std::mutex> g(f->lock);
        for (uint32_t i = 0; i < q->ui4_issued; ++i) held_done(f, q->pt_subs[i].h_part);
        destroy = --f->ui4_reqs == 0 && f->b_orphan;
    }
    q->pt_file = nullptr;
    // The handle's close answered already: a part's close failing now has
    // nobody left to hear it.
    if (destroy) (void)file_destroy(f);
}

// Once every issued part has reported and nothing more will be issued: the
// series lets go of the request, then the caller hears once, and then the
// worker retires the request's handle. Called without any lock of the
// request.
void finish(Req *q) {
    uint32_t done;
    int32_t last;
    bool failed;
    {
        std::lock_guard<std::mutex> g(q->m);
        // Only the bytes up to the first segment that came back short were
        // transferred in order: a later segment's bytes follow a gap the
        // caller's buffer does not hold.
        done = 0;
        for (uint32_t i = 0; i < q->ui4_issued; ++i) {
            done += q->pt_subs[i].ui4_got;
            if (q->pt_subs[i].ui4_got < q->pt_subs[i].ui4_seg) break;
        }
        last = q->i4_last;
        failed = q->ui4_failed > 0;
    }
    bool short_xfer = done < q->ui4_requested;
    // A caller takes the series for free once it has heard: a close or a
    // delete that the callback (or a thread it wakes) asks for finds no part
    // file held by the request. The part files' closes here wait for no
    // callback (this runs inside the file manager's report of the last
    // part), and the series' lock is free to a callback calling back in.
    req_release(q);
    // The request's handle stays the caller's until the callback returns,
    // and goes also when the caller's thread ends inside it.
    struct Retire {
        Req *q;
        ~Retire() {
            {
                std::lock_guard<std::mutex> g(q->m);
                q->b_finished = true;
            }
            Req *p = q;
            if (post(kMsgRetire, &p, sizeof p, 128) != FMR_OK) req_retire(q);
        }
    } retire{q};
    if (q->pf_nfy != nullptr && (!failed || short_xfer))
        q->pf_nfy(q->h_self, q->pv_tag, short_xfer && !failed ? FM_ASYNC_COND_ABORT : last, done);
}

// True when this report or the end of issuing completes the request.
bool complete_locked(const Req *q) { return q->b_all_issued && q->ui4_ok + q->ui4_failed == q->ui4_issued; }

void sub_nfy(HANDLE_T, void *pv_tag, int32_t cond, uint32_t bytes) {
    Sub *sub = static_cast<Sub *>(pv_tag);
    Req *q = sub->pt_req;
    bool end;
    {
        std::lock_guard<std::mutex> g(q->m);
        sub->ui4_got = bytes < sub->ui4_seg ? bytes : sub->ui4_seg;
        q->i4_last = cond;
        if (cond >= 1 && cond <= 3)
            ++q->ui4_ok;
        else
            ++q->ui4_failed;
        end = complete_locked(q);
    }
    if (end) finish(q);
}

template <bool kWrite>
int32_t issue(HANDLE_T h_file, void *buf, uint32_t count, uint8_t pri, FM_ASYNC_NFY_FCT_T nfy, void *tag,
              HANDLE_T *ph_req) {
    if (!svc().b_inited.load()) return FMR_NOT_INIT;
    File *f = file_of(h_file);
    if (f == nullptr) {
        return kWrite ? x_fm_write_async(h_file, buf, count, pri, nfy, tag, ph_req)
                      : x_fm_read_async(h_file, buf, count, pri, nfy, tag, ph_req);
    }
    if (buf == nullptr || ph_req == nullptr) return FMR_ARG;
    if (count == 0) return FMR_INVAL;
    Req *q = nullptr;
    HANDLE_T h_self = NULL_HANDLE;
    bool end = false;
    int32_t rc;
    {
        std::lock_guard<std::mutex> obj(f->lock);
        std::lock_guard<std::mutex> recg(f->pt_rec->lock);
        Rec *r = f->pt_rec;
        settle(r);
        rc = usable(r);
        if (rc != FMR_OK) return rc;
        if (kWrite) {
            if ((f->ui4_flags & FM_OPEN_ACCESS_MASK) == FM_OPEN_READ) return FMR_ACCESS_DENY;
            uint64_t new_end = f->ui8_pos + count;
            if (new_end > rec_end(r)) {
                rc = rec_grow(r, new_end, 1);
                if (rc != FMR_OK) return rc;
            }
            if (new_end > r->ui8_total) r->ui8_total = new_end;
        } else {
            uint64_t end_pos = rec_end(r);
            if (f->ui8_pos >= end_pos) return FMR_EOF;
            if (end_pos - f->ui8_pos < count) count = static_cast<uint32_t>(end_pos - f->ui8_pos);
        }
        q = req_get(kWrite);
        if (q == nullptr) return FMR_HANDLE;
        q->pt_file = f;
        q->ui4_requested = count;
        q->pf_nfy = nfy;
        q->pv_tag = tag;
        // One segment per part the range touches at most, the array sized
        // for them all before the first is issued: each segment's entry is
        // its request's tag.
        const uint32_t need = part_of(r, f->ui8_pos + count - 1) - part_of(r, f->ui8_pos) + 1;
        if (need > q->ui4_subs_cap) {
            Sub *subs = static_cast<Sub *>(x_mem_realloc(q->pt_subs, need * sizeof(Sub)));
            if (subs != nullptr) {
                q->pt_subs = subs;
                q->ui4_subs_cap = need;
            } else {
                rc = FMR_CORE;  // nothing is issued: the request goes back
            }
        }
        uint32_t issued = 0;
        uint8_t *p = static_cast<uint8_t *>(buf);
        while (rc == FMR_OK && issued < count) {
            uint32_t seg = 0;
            rc = segment(f, count - issued, &seg);
            if (rc != FMR_OK) break;
            if (q->ui4_issued == q->ui4_subs_cap) {
                rc = FMR_CORE;  // no memory for the array
                break;
            }
            if (!held_add(f)) {
                rc = FMR_CORE;
                break;
            }
            {
                // Counted before the request can report.
                std::lock_guard<std::mutex> g(q->m);
                q->pt_subs[q->ui4_issued++] = Sub{q, NULL_HANDLE, f->h_part, seg, 0};
            }
            Sub *sub = &q->pt_subs[q->ui4_issued - 1];
            HANDLE_T h_sub = NULL_HANDLE;
            rc = kWrite ? x_fm_write_async(f->h_part, p + issued, seg, pri, sub_nfy, sub, &h_sub)
                        : x_fm_read_async(f->h_part, p + issued, seg, pri, sub_nfy, sub, &h_sub);
            if (rc != FMR_OK) {
                std::lock_guard<std::mutex> g(q->m);
                --q->ui4_issued;
                held_done(f, f->h_part);
                break;
            }
            {
                std::lock_guard<std::mutex> g(q->m);
                q->pt_subs[q->ui4_issued - 1].h_req = h_sub;
            }
            issued += seg;
            f->ui8_pos += seg;
            f->ui8_part_off += seg;
            if (kWrite) {
                // The size the part will have once the write is done: what
                // the service takes its file by later (a shorter end is a
                // failed write's, answered to the caller).
                Part &part = r->pt_parts[f->ui4_part];
                if (f->ui8_part_off > part.ui8_size) part.ui8_size = f->ui8_part_off;
            }
        }
        if (q->ui4_issued == 0) {
            // Nothing runs: the request never existed.
            {
                std::lock_guard<std::mutex> g(q->m);
                q->b_finished = true;
            }
            free_own(q);  // never handed out: the object goes back to the pool
            pool_put(q);
            return rc != FMR_OK ? rc : FMR_CORE;
        }
        // What was issued runs to its end; the caller hears the shorter count.
        q->ui4_requested = count;
        ++f->ui4_reqs;
        h_self = q->h_self;  // q may be retired and reused once the locks go
        std::lock_guard<std::mutex> g(q->m);
        q->b_all_issued = true;
        end = complete_locked(q);
    }
    *ph_req = h_self;
    if (end) finish(q);
    return FMR_OK;
}

}  // namespace

void req_retire(void *pv) {
    Req *q = static_cast<Req *>(pv);
    {
        std::lock_guard<std::mutex> g(svc().handle_lock);
        free_own(q);
    }
    pool_put(q);
}

}  // namespace tvmw::fm::mfw

using namespace tvmw::fm::mfw;

extern "C" int32_t x_fm_mfw_read_async(HANDLE_T h_file, void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                       FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req) {
    return issue<false>(h_file, pv_data, ui4_count, ui1_pri, pf_nfy, pv_tag, ph_req);
}

extern "C" int32_t x_fm_mfw_write_async(HANDLE_T h_file, const void *pv_data, uint32_t ui4_count, uint8_t ui1_pri,
                                        FM_ASYNC_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_req) {
    return issue<true>(h_file, const_cast<void *>(pv_data), ui4_count, ui1_pri, pf_nfy, pv_tag, ph_req);
}

extern "C" int32_t x_fm_mfw_abort_async(HANDLE_T h_req) {
    Svc &s = svc();
    if (!s.b_inited.load()) return FMR_NOT_INIT;
    std::lock_guard<std::mutex> g(s.handle_lock);
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (handle_get_type_obj(h_req, &type, &obj) != HR_OK) return FMR_HANDLE;
    if (type == HT_FM_MFW_REQ) return mfw_cancel_request(obj);
    if (type != HT_FM_MFW_AREAD && type != HT_FM_MFW_AWRITE) return x_fm_abort_async(h_req);
    Req *q = static_cast<Req *>(obj);
    uint32_t n;
    {
        std::lock_guard<std::mutex> lg(q->m);
        n = q->ui4_issued;
    }
    for (uint32_t i = 0; i < n; ++i) {
        HANDLE_T h;
        {
            std::lock_guard<std::mutex> lg(q->m);
            h = q->pt_subs[i].h_req;
        }
        if (h != NULL_HANDLE) (void)x_fm_abort_async(h);  // a finished part's request is gone already
    }
    return FMR_OK;
}
