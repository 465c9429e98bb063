// Write-back cache of flash devices opened as block devices: 4 KiB pages in
// blocks of up to 128 KiB, all within one memory budget of 512 KiB. Writes
// land in blocks and "fm_buf_thread" writes dirty blocks back when the
// 10-second timer or a starved request wakes it.
//
// Lock order: flush lock, then a block lock, then the list lock. While the
// list lock is held a block lock is only tried, or taken on a block just
// made. The list lock also guards every entry's block list.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "storage/fm_buf.h"
#include "storage/fm_dev_priv.h"
#include "util/never_destroyed.h"
#include "x_thread.h"
#include "x_timer.h"

namespace tvmw::fm::buf {
namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kMaxBlk = 0x20000;
constexpr uint32_t kBudget = 0x80000;
constexpr uint32_t kPeriodMs = 10000;
// A block whose write-back failed is retried by the writer on this many
// passes; after that only a sync or the last close tries it again.
constexpr uint8_t kWriterTries = 3;

constexpr uint16_t kReleasing = 0x01;
constexpr uint16_t kInProgress = 0x02;
constexpr uint16_t kDirty = 0x04;
constexpr uint16_t kHeld = 0x10;
constexpr uint16_t kFill = 0x20;
constexpr uint16_t kReleaseAfter = 0x40;
constexpr uint16_t kAsync = 0x100;
constexpr uint16_t kClientWrite = 0x200;
constexpr uint16_t kClientFromStart = 0x400;

enum class Where : uint8_t { kOnNone, kOnClean, kOnDirty, kOnSpare };

struct Blk {
    Blk *e_prev = nullptr, *e_next = nullptr;
    Blk *g_prev = nullptr, *g_next = nullptr;
    void *alloc = nullptr;
    uint8_t *data = nullptr;
    uint32_t len = 0;
    uint32_t align = 0;
    uint64_t start_page = 0;
    uint32_t page_size = kPage;
    uint32_t outstanding = 0;
    uint16_t flags = 0;
    uint16_t waiters = 0;  // under the list lock
    uint8_t pri = 0;
    FM_XENTRY_T *owner = nullptr;
    std::mutex lock;
    FM_RW_REQ_T *client = nullptr;
    uint8_t *client_buf = nullptr;
    uint32_t client_off = 0, client_cnt = 0;
    Where where = Where::kOnNone;
    int32_t err = FMR_OK;  // sticky error of a failed write-back
    uint8_t tries = 0;     // failed write-back passes of the writer
};

struct List {
    Blk *first = nullptr, *last = nullptr;
};

struct Cache {
    std::mutex init_mtx;
    std::atomic<bool> b_inited{false};
    List clean, spare, dirty;
    uint32_t dirty_cnt = 0;
    std::mutex list_mtx;
    std::mutex flush_mtx;
    HANDLE_T h_timer = NULL_HANDLE;
    std::atomic<HANDLE_T> h_thread{NULL_HANDLE};
    std::atomic<int32_t> run_state{0};
    uint32_t made = 0;
    uint32_t budget = kBudget;
    uint32_t writing = 0;  // blocks in a write-back now
    // Signalled when a block turns clean or spare: a starved request
    // wakes as soon as the writer has freed something.
    std::condition_variable freed;
    std::atomic<uint32_t> passes{0};
};

// Never destroyed: the process may end while a request waits for a block.
Cache &cache() {
    static util::NeverDestroyed<Cache> c;
    return *c;
}

List *list_of(Where w) {
    Cache &c = cache();
    switch (w) {
    case Where::kOnClean: return &c.clean;
    case Where::kOnDirty: return &c.dirty;
    case Where::kOnSpare: return &c.spare;
    default: return nullptr;
    }
}

// Global lists (list lock held).
void g_remove(Blk *b) {
    List *l = list_of(b->where);
    if (l == nullptr) return;
    if (b->g_prev != nullptr) {
        b->g_prev->g_next = b->g_next;
    } else {
        l->first = b->g_next;
    }
    if (b->g_next != nullptr) {
        b->g_next->g_prev = b->g_prev;
    } else {
        l->last = b->g_prev;
    }
    if (b->where == Where::kOnDirty) --cache().dirty_cnt;
    b->g_prev = b->g_next = nullptr;
    b->where = Where::kOnNone;
}

void g_append(Blk *b, Where w) {
    g_remove(b);
    List *l = list_of(w);
    b->g_prev = l->last;
    b->g_next = nullptr;
    if (l->last != nullptr) {
        l->last->g_next = b;
    } else {
        l->first = b;
    }
    l->last = b;
    b->where = w;
    if (w == Where::kOnDirty) ++cache().dirty_cnt;
    if (w != Where::kOnDirty) cache().freed.notify_all();
}

// Entry lists, sorted by start page (list lock held).
Blk *e_head(const FM_XENTRY_T *e) { return static_cast<Blk *>(e->pv_blk_head); }

void e_remove(Blk *b) {
    FM_XENTRY_T *e = b->owner;
    if (e == nullptr) return;
    if (b->e_prev != nullptr) {
        b->e_prev->e_next = b->e_next;
    } else if (e->pv_blk_head == b) {
        e->pv_blk_head = b->e_next;
    }
    if (b->e_next != nullptr) {
        b->e_next->e_prev = b->e_prev;
    } else if (e->pv_blk_tail == b) {
        e->pv_blk_tail = b->e_prev;
    }
    b->e_prev = b->e_next = nullptr;
}

void e_insert(FM_XENTRY_T *e, Blk *b) {
    Blk *after = nullptr;
    for (Blk *x = e_head(e); x != nullptr && x->start_page < b->start_page; x = x->e_next) after = x;
    b->e_prev = after;
    b->e_next = after != nullptr ? after->e_next : e_head(e);
    if (b->e_next != nullptr) {
        b->e_next->e_prev = b;
    } else {
        e->pv_blk_tail = b;
    }
    if (after != nullptr) {
        after->e_next = b;
    } else {
        e->pv_blk_head = b;
    }
}

uint64_t end_page(const Blk *b) { return b->start_page + b->len / kPage; }

// Release: data back to the budget, the block to the spare list. When
// threads wait for the block, the last of them finishes the release.
void release_locked(Blk *b) {
    Cache &c = cache();
    b->flags |= kReleasing;
    if (b->waiters != 0) return;
    g_remove(b);
    c.budget += b->len;
    x_mem_free(b->alloc);
    b->alloc = nullptr;
    b->data = nullptr;
    b->len = 0;
    b->align = 0;
    b->owner = nullptr;
    b->err = FMR_OK;
    b->tries = 0;
    b->flags = kHeld;
    g_append(b, Where::kOnSpare);
}

void release(Blk *b) {
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    release_locked(b);
}

// Block lock: -3 for a block being released, -12 when it would wait and
// must not.
int32_t lock_blk(Blk *b, bool wait) {
    Cache &c = cache();
    {
        std::lock_guard<std::mutex> guard(c.list_mtx);
        if (b->flags & kReleasing) return FMR_INVAL;
        if (!wait) {
            if (!b->lock.try_lock()) return FMR_BUSY;
            b->flags |= kHeld;
            return FMR_OK;
        }
        ++b->waiters;
    }
    b->lock.lock();
    std::lock_guard<std::mutex> guard(c.list_mtx);
    --b->waiters;
    if (b->flags & kReleasing) {
        if (b->waiters == 0 && b->where != Where::kOnSpare) {
            b->flags &= static_cast<uint16_t>(~kReleasing);
            release_locked(b);
        }
        b->lock.unlock();
        return FMR_INVAL;
    }
    b->flags |= kHeld;
    return FMR_OK;
}

void unlock_blk(Blk *b) {
    {
        std::lock_guard<std::mutex> guard(cache().list_mtx);
        b->flags &= static_cast<uint16_t>(~kHeld);
    }
    b->lock.unlock();
}

FM_DEV_REC_T *rec_of(const FM_XENTRY_T *e) { return e != nullptr ? e->pt_dev : nullptr; }

// One flash transfer of the whole block through the entry's slot, direct.
int32_t do_io(Blk *b) {
    FM_XENTRY_T *e = b->owner;
    FM_DEV_REC_T *r = rec_of(e);
    if (r == nullptr || e->pt_xent_ops == nullptr) return FMR_INVAL;
    uint64_t pos = b->start_page * kPage;
    if (pos >= r->ui8_end_pos) return FMR_EOF;
    uint64_t room = r->ui8_end_pos - pos;
    FM_RW_REQ_T req{};
    req.pt_xent = e;
    req.pv_data = b->data;
    req.ui4_count = room < b->len ? static_cast<uint32_t>(room) : b->len;
    req.ui8_offset = pos;
    req.ui2_flags = FM_RW_FLAG_SYNC | FM_RW_FLAG_DIRECT | dev::kRwFlagFromCache;
    req.ui1_pri = b->pri;
    req.ui4_kind = (b->flags & kFill) ? FM_RW_KIND_READ : FM_RW_KIND_WRITE;
    auto slot = (b->flags & kFill) ? e->pt_xent_ops->pf_read : e->pt_xent_ops->pf_write;
    if (slot == nullptr) return FMR_INVAL;
    int32_t rc = slot(&req);
    if (rc == FMR_OK) b->outstanding = 0;
    return rc;
}

// Flag changes of a held block, under the list lock that its readers take.
void set_flags(Blk *b, uint16_t on, uint16_t off) {
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    b->flags = static_cast<uint16_t>((b->flags | on) & ~off);
}

int32_t fill(Blk *b) {
    set_flags(b, kInProgress | kFill, 0);
    b->outstanding = b->len;
    int32_t rc = do_io(b);
    // Blocks found bad since the open moved the end: what lies past the
    // good blocks reads as zeros.
    if (rc == FMR_OUT_OF_RANGE) rc = FMR_OK;
    set_flags(b, 0, kInProgress | kFill);
    return rc;
}

// Takes a dirty block off the dirty list for its write-back, which counts
// it as being written until write_back ends (list lock held).
void take_dirty(Blk *b) {
    g_remove(b);
    ++cache().writing;
}

// Writes a dirty block (taken off the dirty list, held) back. A failure
// keeps the data: the block goes back to the dirty list with a sticky
// error, unless drop is asked, when it is released and the error answered.
int32_t write_back(Blk *b, bool drop) {
    set_flags(b, kInProgress, kAsync | kFill);
    b->outstanding = b->len;
    int32_t rc = do_io(b);
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    --cache().writing;
    b->flags &= static_cast<uint16_t>(~kInProgress);
    if (rc != FMR_OK && !drop) {
        b->err = rc;
        g_append(b, Where::kOnDirty);
        return rc;
    }
    if (rc != FMR_OK || (b->flags & kReleaseAfter)) {
        e_remove(b);
        release_locked(b);
        return rc;
    }
    b->flags &= static_cast<uint16_t>(~kDirty);
    b->err = FMR_OK;
    b->tries = 0;
    g_append(b, Where::kOnClean);
    return FMR_OK;
}

void resume_writer() {
    HANDLE_T h = cache().h_thread.load();
    if (h != NULL_HANDLE) (void)x_thread_resume(h);  // a resume already pending is enough
}

// Sets the block's data to size bytes with the wanted alignment; false when
// the budget or memory does not suffice (list lock held).
bool size_data(Blk *b, uint32_t size, uint32_t align) {
    Cache &c = cache();
    if (b->alloc != nullptr && b->len == size && b->align >= align) return true;
    if (b->alloc != nullptr) {
        c.budget += b->len;
        x_mem_free(b->alloc);
        b->alloc = nullptr;
        b->data = nullptr;
        b->len = 0;
    }
    if (c.budget < size) return false;
    void *mem = x_mem_alloc(static_cast<size_t>(size) + align);
    if (mem == nullptr) return false;
    uintptr_t p = reinterpret_cast<uintptr_t>(mem);
    if (align > 1) p = (p + align - 1) / align * align;
    b->alloc = mem;
    b->data = reinterpret_cast<uint8_t *>(p);
    b->len = size;
    b->align = align;
    c.budget -= size;
    return true;
}

// The error that keeps a starved request from ever getting memory: every
// dirty block failed and the writer gave up on it, and nothing else can be
// freed (list lock held). 0 while waiting can still help.
int32_t starved_error() {
    Cache &c = cache();
    if (c.clean.first != nullptr || c.dirty.first == nullptr || c.writing != 0) return FMR_OK;
    for (Blk *b = c.dirty.first; b != nullptr; b = b->g_next) {
        if (b->tries < kWriterTries) return FMR_OK;
    }
    return c.dirty.first->err != FMR_OK ? c.dirty.first->err : FMR_CORE;
}

Blk *new_block() {
    void *mem = x_mem_alloc(sizeof(Blk));
    if (mem == nullptr) return nullptr;
    auto *b = new (mem) Blk();
    // Held from the start; tried, as every block lock taken under the list
    // lock is (a fresh lock is always free).
    (void)b->lock.try_lock();
    b->flags = kHeld;
    ++cache().made;
    return b;
}

// A held block for (entry, start page, size), its data sized.
int32_t get_blk(FM_XENTRY_T *e, uint64_t page, uint32_t size, Blk **out) {
    Cache &c = cache();
    uint32_t align = is_blk(e) && rec_of(e) != nullptr ? rec_of(e)->ui4_mem_align : 0;
    for (;;) {
        Blk *b = nullptr;
        uint32_t wait_ms = 1;
        {
            std::unique_lock<std::mutex> guard(c.list_mtx);
            for (Blk *s = c.spare.first; s != nullptr && b == nullptr; s = s->g_next) {
                if (s->waiters != 0 || !s->lock.try_lock()) continue;
                if (s->alloc != nullptr || c.budget >= size) {
                    b = s;
                } else {
                    s->lock.unlock();
                }
            }
            if (b != nullptr) {
                g_remove(b);
            } else if (c.budget >= size) {
                b = new_block();
                if (b == nullptr) return FMR_CORE;
            } else {
                for (Blk *s = c.clean.first; s != nullptr; s = s->g_next) {
                    if (s->waiters != 0 || !s->lock.try_lock()) continue;
                    b = s;
                    g_remove(b);
                    e_remove(b);
                    break;
                }
            }
            if (b != nullptr) {
                b->flags = kHeld;
                b->waiters = 0;
                if (size_data(b, size, align)) {
                    b->start_page = page;
                    b->page_size = kPage;
                    b->owner = e;
                    b->client = nullptr;
                    b->err = FMR_OK;
                    b->tries = 0;
                    *out = b;
                    return FMR_OK;
                }
                g_append(b, Where::kOnSpare);
                b->lock.unlock();
                wait_ms = 10;
            }
            int32_t rc = starved_error();
            if (rc != FMR_OK) return rc;
            resume_writer();
            (void)c.freed.wait_for(guard, std::chrono::milliseconds(wait_ms));  // a time-out just tries again
        }
    }
}

// Copies the client's part of a block; moves the block on its list.
void copy_hit(Blk *b, uint8_t *client, uint64_t pos, uint32_t n, bool read) {
    uint32_t in = static_cast<uint32_t>(pos - b->start_page * kPage);
    if (read) {
        std::memcpy(client, b->data + in, n);
    } else {
        std::memcpy(b->data + in, client, n);
    }
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    if (b->flags & kDirty) return;
    if (read) {
        g_append(b, Where::kOnClean);
    } else {
        b->flags |= kDirty;
        g_append(b, Where::kOnDirty);
    }
}

// Fills a new block for a client and copies its part (block held, on the
// entry's list); the block is unlocked afterwards.
int32_t transfer(Blk *b, uint8_t *client, uint64_t pos, uint32_t n, bool read) {
    bool whole = pos == b->start_page * kPage && n == b->len;
    if (read || !whole) {
        int32_t rc = fill(b);
        if (rc != FMR_OK) {
            {
                std::lock_guard<std::mutex> guard(cache().list_mtx);
                e_remove(b);
                release_locked(b);
            }
            b->lock.unlock();
            return rc;
        }
    }
    copy_hit(b, client, pos, n, read);
    unlock_blk(b);
    return FMR_OK;
}

// The entry's block holding the page, locked; or null with the start page
// of the next cached block (or UINT64_MAX) in next.
Blk *find_locked(FM_XENTRY_T *e, uint64_t page, uint64_t *next) {
    Cache &c = cache();
    for (;;) {
        Blk *hit = nullptr;
        {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            *next = UINT64_MAX;
            for (Blk *b = e_head(e); b != nullptr; b = b->e_next) {
                if (end_page(b) <= page) continue;
                if (b->start_page > page) {
                    *next = b->start_page;
                    return nullptr;
                }
                hit = b;
                break;
            }
            if (hit == nullptr) return nullptr;
            if (hit->lock.try_lock()) {
                hit->flags |= kHeld;
                return hit;
            }
        }
        if (lock_blk(hit, true) != FMR_OK) continue;
        // It may have been taken for another page while we waited.
        bool ok;
        {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            ok = hit->owner == e && hit->start_page <= page && end_page(hit) > page;
        }
        if (ok) return hit;
        unlock_blk(hit);
    }
}

int32_t read_write(FM_RW_REQ_T *req, bool read) {
    FM_XENTRY_T *e = req->pt_xent;
    FM_DEV_REC_T *r = rec_of(e);
    if (r == nullptr) return FMR_INVAL;
    uint64_t end = r->ui8_end_pos;
    if (req->ui8_offset >= end) return FMR_EOF;
    uint64_t pos = req->ui8_offset;
    uint64_t stop = req->ui4_count < end - pos ? pos + req->ui4_count : end;
    auto *client = static_cast<uint8_t *>(req->pv_data);
    uint64_t end_pg = (end + kPage - 1) / kPage;
    while (pos < stop) {
        uint64_t page = pos / kPage;
        uint64_t next = UINT64_MAX;
        uint8_t *dst = client + (pos - req->ui8_offset);
        Blk *b = find_locked(e, page, &next);
        if (b != nullptr) {
            uint64_t blk_end = end_page(b) * kPage;
            uint32_t n = static_cast<uint32_t>((stop < blk_end ? stop : blk_end) - pos);
            copy_hit(b, dst, pos, n, read);
            unlock_blk(b);
            pos += n;
            req->ui4_done += n;
            continue;
        }
        // A new block from this page to the next cached block or the
        // device's end, at most 128 KiB: small requests read ahead.
        uint64_t limit = next < end_pg ? next : end_pg;
        uint64_t pages = limit - page;
        if (pages > kMaxBlk / kPage) pages = kMaxBlk / kPage;
        uint32_t size = static_cast<uint32_t>(pages * kPage);
        int32_t rc = get_blk(e, page, size, &b);
        if (rc != FMR_OK) return rc;
        b->pri = req->ui1_pri;
        {
            std::lock_guard<std::mutex> guard(cache().list_mtx);
            e_insert(e, b);
        }
        uint64_t blk_end = (page + pages) * kPage;
        uint32_t n = static_cast<uint32_t>((stop < blk_end ? stop : blk_end) - pos);
        rc = transfer(b, dst, pos, n, read);
        if (rc != FMR_OK) return rc;
        pos += n;
        req->ui4_done += n;
    }
    return FMR_OK;
}

// Takes the entry's first block held and off the entry's list, or null.
Blk *take_first(FM_XENTRY_T *e, int32_t *rc) {
    *rc = FMR_OK;
    for (;;) {
        Blk *b;
        {
            std::lock_guard<std::mutex> guard(cache().list_mtx);
            b = e_head(e);
            if (b == nullptr) return nullptr;
        }
        int32_t lrc = lock_blk(b, true);
        if (lrc == FMR_INVAL) continue;  // released meanwhile: the list moved on
        if (lrc != FMR_OK) {
            *rc = lrc;
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(cache().list_mtx);
        if (b->owner == e && e_head(e) == b) {
            e_remove(b);
            return b;
        }
        b->flags &= static_cast<uint16_t>(~kHeld);
        b->lock.unlock();
    }
}

void writer_pass() {
    Cache &c = cache();
    std::lock_guard<std::mutex> flush(c.flush_mtx);
    std::unique_lock<std::mutex> list(c.list_mtx);
    uint32_t n = c.dirty_cnt;
    Blk *parked_first = nullptr;
    for (uint32_t i = 0; i < n && c.dirty.first != nullptr; ++i) {
        Blk *b = c.dirty.first;
        if (b == parked_first) break;
        if (b->tries >= kWriterTries) {
            // Given up by the writer: stays dirty for sync or close.
            g_append(b, Where::kOnDirty);
            if (parked_first == nullptr) parked_first = b;
            continue;
        }
        take_dirty(b);
        list.unlock();
        if (lock_blk(b, true) == FMR_OK) {
            if (write_back(b, false) != FMR_OK) {
                std::lock_guard<std::mutex> guard(c.list_mtx);
                ++b->tries;
            }
            unlock_blk(b);
        } else {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            --c.writing;
        }
        list.lock();
    }
    list.unlock();
    c.passes.fetch_add(1);
}

void thread_main(void *) {
    Cache &c = cache();
    c.run_state.store(1);
    while (c.run_state.load() == 1) {
        x_thread_suspend();
        writer_pass();
    }
    c.run_state.store(3);
}

}  // namespace

uint32_t pass_count() { return cache().passes.load(); }

uint32_t budget_left() {
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    return cache().budget;
}

uint32_t dirty_count() {
    std::lock_guard<std::mutex> guard(cache().list_mtx);
    return cache().dirty_cnt;
}

}  // namespace tvmw::fm::buf

namespace tvmw::fm::dev {

void buf_update_direct(FM_XENTRY_T *e, uint64_t pos, const void *data, uint32_t count) {
    using namespace tvmw::fm::buf;
    const auto *src = static_cast<const uint8_t *>(data);
    uint64_t stop = pos + count;
    uint64_t at = pos;
    while (at < stop) {
        uint64_t next = UINT64_MAX;
        Blk *b = find_locked(e, at / kPage, &next);
        if (b == nullptr) {
            if (next == UINT64_MAX || next * kPage >= stop) return;
            at = next * kPage;
            continue;
        }
        uint64_t blk_end = end_page(b) * kPage;
        uint64_t to = stop < blk_end ? stop : blk_end;
        std::memcpy(b->data + (at - b->start_page * kPage), src + (at - pos), static_cast<size_t>(to - at));
        {
            // A write-back running before this copy may have put the old
            // bytes back on flash: the block is written once more.
            std::lock_guard<std::mutex> guard(cache().list_mtx);
            if (!(b->flags & kDirty)) {
                b->flags |= kDirty;
                g_append(b, Where::kOnDirty);
            }
        }
        unlock_blk(b);
        at = to;
    }
}

}  // namespace tvmw::fm::dev

using namespace tvmw::fm;
using namespace tvmw::fm::buf;

extern "C" int32_t fm_buf_init(void) {
    Cache &c = cache();
    std::lock_guard<std::mutex> guard(c.init_mtx);
    if (c.b_inited.load()) return FMR_OK;
    c.clean = c.spare = c.dirty = List();
    c.dirty_cnt = 0;
    if (x_timer_create(&c.h_timer) != OSR_OK) return FMR_CORE;
    if (x_timer_start(c.h_timer, kPeriodMs, TIMER_MODE_REPEAT, fm_buf_timer_nfy, nullptr) != OSR_OK) {
        (void)x_timer_delete(c.h_timer);  // ours, never ran
        c.h_timer = NULL_HANDLE;
        return FMR_CORE;
    }
    uint32_t arg = 0;
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_create(&h, "fm_buf_thread", 1024, 128, thread_main, sizeof arg, &arg) != OSR_OK) {
        (void)x_timer_delete(c.h_timer);  // ours
        c.h_timer = NULL_HANDLE;
        return FMR_CORE;
    }
    c.h_thread.store(h);
    while (c.run_state.load() != 1) (void)x_thread_delay(1);
    c.b_inited.store(true);
    return FMR_OK;
}

extern "C" void fm_buf_timer_nfy(HANDLE_T, void *) { resume_writer(); }

extern "C" int32_t fm_buf_read_write(FM_RW_REQ_T *pt_req, uint8_t ui1_read, uint32_t, uint32_t) {
    if (pt_req == nullptr || pt_req->pt_xent == nullptr) return FMR_ARG;
    return read_write(pt_req, ui1_read != 0);
}

extern "C" int32_t fm_buf_flush(FM_XENTRY_T *pt_xent, uint32_t, uint8_t ui1_drop_on_error) {
    if (pt_xent == nullptr) return FMR_ARG;
    Cache &c = cache();
    std::lock_guard<std::mutex> flush(c.flush_mtx);
    {
        std::lock_guard<std::mutex> guard(c.list_mtx);
        if (c.dirty_cnt == 0) return FMR_OK;
    }
    int32_t result = FMR_OK;
    for (;;) {
        // The entry's first dirty block on the dirty list; blocks written
        // or dropped leave it, so the walk ends.
        Blk *b = nullptr;
        {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            for (Blk *x = e_head(pt_xent); x != nullptr && b == nullptr; x = x->e_next) {
                if ((x->flags & kDirty) && x->where == Where::kOnDirty) b = x;
            }
        }
        if (b == nullptr) return result;
        int32_t rc = lock_blk(b, true);
        if (rc == FMR_INVAL) continue;
        if (rc != FMR_OK) return rc;
        bool still;
        {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            still = b->owner == pt_xent && (b->flags & kDirty) && b->where == Where::kOnDirty;
            if (still) take_dirty(b);
        }
        if (!still) {
            unlock_blk(b);
            continue;
        }
        rc = write_back(b, ui1_drop_on_error != 0);
        unlock_blk(b);
        if (rc == FMR_OK) continue;
        if (ui1_drop_on_error == 0) return rc;
        // A dropped block is reported, and the walk goes on.
        if (result == FMR_OK) result = rc;
    }
}

extern "C" int32_t fm_buf_recycle(FM_XENTRY_T *pt_xent) {
    if (pt_xent == nullptr) return FMR_ARG;
    Cache &c = cache();
    std::lock_guard<std::mutex> flush(c.flush_mtx);
    for (;;) {
        int32_t rc = FMR_OK;
        Blk *b = take_first(pt_xent, &rc);
        if (b == nullptr) return rc;
        bool dirty;
        {
            std::lock_guard<std::mutex> guard(c.list_mtx);
            dirty = (b->flags & kDirty) != 0;
            if (dirty) take_dirty(b);
        }
        if (dirty) {
            rc = write_back(b, false);
            if (rc != FMR_OK) {
                {
                    std::lock_guard<std::mutex> guard(c.list_mtx);
                    e_insert(pt_xent, b);
                }
                unlock_blk(b);
                return rc;
            }
        }
        release(b);
        unlock_blk(b);
    }
}

extern "C" int32_t fm_buf_reclaim(FM_XENTRY_T *pt_xent) {
    if (pt_xent == nullptr) return FMR_ARG;
    Cache &c = cache();
    std::lock_guard<std::mutex> flush(c.flush_mtx);
    for (;;) {
        int32_t rc = FMR_OK;
        Blk *b = take_first(pt_xent, &rc);
        if (b == nullptr) return FMR_OK;
        {
            // Dirty data are discarded.
            std::lock_guard<std::mutex> guard(c.list_mtx);
            b->flags &= static_cast<uint16_t>(~kDirty);
            release_locked(b);
        }
        unlock_blk(b);
    }
}

extern "C" void fm_buf_done_nfy(HANDLE_T h_req, void *pv_tag, int32_t i4_cond, uint32_t ui4_data) {
    auto *b = static_cast<Blk *>(pv_tag);
    if (b == nullptr) return;
    b->outstanding = ui4_data < b->outstanding ? b->outstanding - ui4_data : 0;
    FM_RW_REQ_T *req = b->client;
    if (req != nullptr && b->client_buf != nullptr) {
        if (b->flags & kClientWrite) {
            std::memcpy(b->data + b->client_off, b->client_buf, b->client_cnt);
        } else {
            std::memcpy(b->client_buf, b->data + b->client_off, b->client_cnt);
        }
    }
    if (b->outstanding != 0) {
        unlock_blk(b);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cache().list_mtx);
        if (b->flags & kReleaseAfter) {
            e_remove(b);
            release_locked(b);
        } else if ((b->flags & kClientWrite) || (b->flags & kClientFromStart)) {
            b->flags |= kDirty;
            g_append(b, Where::kOnDirty);
        } else {
            g_append(b, Where::kOnClean);
        }
    }
    uint32_t cnt = b->client_cnt;
    bool write = (b->flags & kClientWrite) != 0;
    unlock_blk(b);
    if (req == nullptr) return;
    req->ui4_done += cnt;
    if (req->ui4_done != req->ui4_count) return;
    if (req->ui2_flags & FM_RW_FLAG_SYNC) {
        (void)x_sema_unlock(req->h_sync_sema);  // wakes the waiting client
        return;
    }
    int32_t cond = i4_cond == FMR_ARG || i4_cond == FMR_CORE || i4_cond == FMR_IS_DIR
                       ? i4_cond
                       : (write ? FM_ASYNC_COND_WRITE_OK : FM_ASYNC_COND_READ_OK);
    if (req->pf_nfy != nullptr) req->pf_nfy(h_req, req->pv_tag, cond, req->ui4_done);
    x_mem_free(req);
}
