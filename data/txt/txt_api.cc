// The reader's handles and its public calls outside page display: start-up
// of the scan thread, open and close, attributes, code-type queries, and the
// requests that start and stop a scan.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "data/txt/txt_internal.h"
#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_fm.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_msg_q.h"
#include "x_sema.h"
#include "x_thread.h"
#include "x_wgl.h"
#include "x_wgl_text.h"

TXT_THREAD_DESCR_T gt_txt_scan_thread_descr = {4096, 200, 0, 20};

namespace tvmw::txt {
namespace {

// The scan message: pointer-sized callback and tag. It names its reader by
// handle and serial: a handle value closed and handed out again names
// another reader, whose serial differs, and the request dies with its own.
struct ScanMsg {
    HANDLE_T h_txt;
    uint32_t ui4_serial;
    uint32_t ui4_limit;
    TXT_NFY_FCT_T pf_nfy;
    void *pv_tag;
};
static_assert(sizeof(void *) != 4 || sizeof(ScanMsg) == 20, "five 32-bit words on the set");

struct Process {
    std::mutex init_lock;
    std::atomic<bool> b_inited{false};
    HANDLE_T h_queue = NULL_HANDLE;
    HANDLE_T h_thread = NULL_HANDLE;
    HANDLE_T h_reentry = NULL_HANDLE;
    // Resolving a handle for the scan and freeing it on close are one step
    // each under this lock, so a scan never holds an object close has freed.
    std::mutex ref_lock;
};
Process &proc() {
    static Process p;
    return p;
}

// The widget's rows per page and its font. The rows are asked first: a
// widget showing the system font has no font handle until the font is
// first used, and counting its rows uses it. No font: TXTR_FAIL.
int32_t widget_font(HANDLE_T w, uint16_t *rows, HANDLE_T *font) {
    if (ops().do_cmd(w, WGL_CMD_TEXT_GET_PAGE_LINES, rows, nullptr) != 0) return TXTR_FAIL;
    if (ops().do_cmd(w, WGL_CNT_TEXT_GET_FONT_HANDLE, font, nullptr) != 0 || *font == NULL_HANDLE) return TXTR_FAIL;
    return TXTR_OK;
}

void real_pause(uint32_t ms) { (void)x_thread_delay(ms); }  // an interrupted pause only shortens it

const Ops kRealOps = {x_wgl_do_cmd,     x_fe_get_character_size,         x_fe_get_kerning,
                      x_fe_has_kerning, x_fe_get_add_width_by_synthesis, real_pause};
std::atomic<const Ops *> g_ops{&kRealOps};
std::atomic<void (*)(HANDLE_T, uint32_t)> g_fence{nullptr};
std::atomic<void (*)(HANDLE_T)> g_resolved{nullptr};
std::atomic<int32_t (*)(HANDLE_T, uint32_t, uint8_t *, uint32_t, uint32_t *)> g_reads{nullptr};
std::atomic<long> g_live{0};
std::atomic<uint32_t> g_serial{0};  // the last reader's serial; 0 names none

void destroy(Obj *o) {
    free_pages(o);
    free_cache(o);
    x_mem_free(o->pui1_page_buf);
    x_mem_free(o->ps_path);
    o->~Obj();
    x_mem_free(o);
    g_live.fetch_sub(1);
}

int32_t handle_free_cb(HANDLE_T, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (e_type != TXT_HANDLE_TYPE || pv_obj == nullptr) return 0;
    Obj *o = static_cast<Obj *>(pv_obj);
    o->b_closed.store(true);
    o->b_cancel.store(true);
    release(o);
    return 1;
}

// What the scan thread holds while a request runs, given back however the
// request ends: a client callback may end the thread (pthread_exit,
// x_thread_exit), whose unwind runs these.
struct Served {
    Obj *o;
    ~Served() { release(o); }
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;
};
struct Reentry {
    Reentry() { (void)x_sema_lock(proc().h_reentry, X_SEMA_OPTION_WAIT); }  // waits; fails only for a bad handle
    ~Reentry() { (void)x_sema_unlock(proc().h_reentry); }                   // held by this thread
    Reentry(const Reentry &) = delete;
    Reentry &operator=(const Reentry &) = delete;
};

void scan_thread_main(void *) {
    for (;;) {
        ScanMsg msg{};
        size_t size = sizeof msg;
        uint16_t index = 0;
        if (x_msg_q_receive(&index, &msg, &size, &proc().h_queue, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) continue;
        Obj *o = acquire(msg.h_txt, msg.ui4_serial);
        if (o == nullptr) continue;  // its reader is closed: the request went with it
        Served served{o};
        resolved_fence(msg.h_txt);
        // A newer request for the same reader is queued: that one runs.
        bool superseded = o->i4_pending_scans.fetch_sub(1) > 1;
        if (!superseded && !o->b_closed.load()) {
            // A stop asked for after the request was made still holds.
            if (o->b_clear_pending.exchange(false))
                reset_scan(o, o->ui4_stop_requests.load() != o->ui4_stops_at_request);
            Reentry reentry;
            (void)scan(msg.h_txt, o, msg.ui4_limit, msg.pf_nfy, msg.pv_tag);  // failures reach the host as event 2
        }
    }
}

// Starts the scan thread (init_lock held). A scan callback may end it: a
// lasting thread, its successor takes the name and serves every request
// still queued, those made while it was ending included.
int32_t start_scan_thread(Process &p) {
    HANDLE_T h = NULL_HANDLE;
    if (os::thread_create_lasting(&h, "TXT_scan", gt_txt_scan_thread_descr.z_stack_size,
                                  gt_txt_scan_thread_descr.ui1_priority, scan_thread_main, 0, nullptr) != OSR_OK) {
        x_dbg_stmt("{IMG} %s thread create failed. (%d)\n", "TXT", static_cast<int>(TXTR_NOT_INIT));
        return TXTR_NOT_INIT;
    }
    p.h_thread = h;
    return TXTR_OK;
}

// Detection from the first 4 bytes of a file.
int32_t file_code_type(const char *path, uint32_t *code, uint8_t *bom16) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, path, FM_OPEN_READ, 0, 0, &h) != FMR_OK) return TXTR_FILE_OPEN_FAIL;
    uint8_t head[4] = {};
    uint32_t got = 0, n = 0;
    while (n < sizeof head && x_fm_read(h, head + n, sizeof head - n, &got) == FMR_OK && got > 0) n += got;
    (void)x_fm_close(h);  // read-only: nothing to lose
    *code = detect_code_type(head, n);
    if (bom16 != nullptr)
        *bom16 = (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)));
    return TXTR_OK;
}

int32_t set_attr_one(Obj *o, uint32_t type, void *value) {
    if (type == TXT_ATTR_CODE_TYPE) {
        o->ui4_code.store(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
        o->b_code_given = 1;
        return TXTR_OK;
    }
    if (type == TXT_ATTR_WIDGET) {
        if (value == nullptr) return TXTR_INV_ARG;
        o->h_widget.store(*static_cast<const HANDLE_T *>(value));
        return TXTR_OK;
    }
    return TXTR_INV_ATTR;
}

}  // namespace

const Ops &ops() { return *g_ops.load(); }
void chunk_fence(HANDLE_T h, uint32_t pos) {
    if (auto f = g_fence.load()) f(h, pos);
}
void resolved_fence(HANDLE_T h) {
    if (auto f = g_resolved.load()) f(h);
}

#ifdef TVMW_TEST_SEAMS
namespace seam {
void set_ops(const Ops *pt_ops) { g_ops.store(pt_ops != nullptr ? pt_ops : &kRealOps); }
void set_chunk_fence(void (*pf_fence)(HANDLE_T, uint32_t)) { g_fence.store(pf_fence); }
void set_resolved_fence(void (*pf_fence)(HANDLE_T)) { g_resolved.store(pf_fence); }
void set_file_reads(int32_t (*pf_read)(HANDLE_T, uint32_t, uint8_t *, uint32_t, uint32_t *)) { g_reads.store(pf_read); }
long live_objects() { return g_live.load(); }
}  // namespace seam
#endif

void PageLock::lock_reader() {
    std::unique_lock<std::mutex> g(m_);
    ++readers_;
    if (held_) {
        ++waiting_;
        cv_.wait(g, [this] { return !held_; });
        --waiting_;
    }
    --readers_;
    held_ = true;
}
void PageLock::lock_scan() {
    std::unique_lock<std::mutex> g(m_);
    if (held_ || readers_ != 0) {
        ++waiting_;
        cv_.wait(g, [this] { return !held_ && readers_ == 0; });
        --waiting_;
    }
    held_ = true;
}
// Wakes only when a thread waits: a lock taken and given back by one
// thread (each scroll step, each chunk) makes no wake-up call.
void PageLock::unlock() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        held_ = false;
        wake = waiting_ != 0;
    }
    if (wake) cv_.notify_all();
}
void PageLock::hand_over() {
    if (readers_.load(std::memory_order_relaxed) == 0) return;
    unlock();
    lock_scan();
}
void Lock::lock() {
    if (try_take()) return;
    std::unique_lock<std::mutex> g(m_);
    ++waiting_;
    cv_.wait(g, [this] { return try_take(); });
    --waiting_;
}
void Lock::unlock() {
    held_.store(false);
    if (waiting_.load() == 0) return;
    // A waiter between its count and its wait holds m_: taking it here
    // makes the notification come after that waiter waits.
    { std::lock_guard<std::mutex> g(m_); }
    cv_.notify_all();
}

int32_t get_obj(HANDLE_T h, Obj **pp) {
    HANDLE_TYPE_T type = 0;
    void *pv = nullptr;
    if (handle_get_type_obj(h, &type, &pv) != HR_OK || type != TXT_HANDLE_TYPE || pv == nullptr) {
        return TXTR_INV_HANDLE;
    }
    *pp = static_cast<Obj *>(pv);
    return TXTR_OK;
}

void free_handle_of(Obj *o, HANDLE_T h) {
    std::lock_guard<std::mutex> g(proc().ref_lock);
    Obj *now = nullptr;
    if (get_obj(h, &now) == TXTR_OK && now == o) (void)handle_free(h, 1);  // the free callback always lets it go
}

Obj *acquire(HANDLE_T h, uint32_t serial) {
    std::lock_guard<std::mutex> g(proc().ref_lock);
    Obj *o = nullptr;
    if (get_obj(h, &o) != TXTR_OK || o->b_opening.load() || (serial != 0 && o->ui4_serial != serial)) return nullptr;
    o->i4_refs.fetch_add(1);
    return o;
}

void release(Obj *o) {
    if (o->i4_refs.fetch_sub(1) == 1) destroy(o);
}

uint32_t detect_code_type(const uint8_t *d, uint32_t n) {
    if (d == nullptr) return TXT_CODE_UNKNOWN;
    if (n >= 4) {
        if (d[0] == 0xFF && d[1] == 0xFE && d[2] == 0 && d[3] == 0) return TXT_CODE_UTF32_LE;
        if (d[0] == 0xFF && d[1] == 0xFE) return TXT_CODE_UTF16_LE;
        if (d[0] == 0 && d[1] == 0 && d[2] == 0xFE && d[3] == 0xFF) return TXT_CODE_UTF32_BE;
    }
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) return TXT_CODE_UTF8_BOM;
    if (n >= 2) {
        if (d[0] == 0xFF && d[1] == 0xFE) return TXT_CODE_UTF16_LE;
        if (d[0] == 0xFE && d[1] == 0xFF) return TXT_CODE_UTF16_BE;
    }
    return TXT_CODE_UNKNOWN;
}

int32_t read_at(const Obj *o, uint32_t off, uint8_t *buf, uint32_t len, uint32_t *pread) {
    *pread = 0;
    if (auto f = g_reads.load()) return f(o->h_txt, off, buf, len, pread);
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, o->ps_path, FM_OPEN_READ, 0, 0, &h) != FMR_OK) return TXTR_FILE_OPEN_FAIL;
    int32_t rc = TXTR_OK;
    uint64_t cur = 0;
    if (x_fm_lseek(h, off, FM_SEEK_BGN, &cur) != FMR_OK) rc = TXTR_FILE_OPEN_FAIL;
    uint32_t n = 0;
    while (rc == TXTR_OK && n < len) {
        uint32_t got = 0;
        int32_t r = x_fm_read(h, buf + n, len - n, &got);
        if (r == FMR_EOF || (r == FMR_OK && got == 0)) break;
        if (r != FMR_OK) {
            rc = TXTR_FILE_OPEN_FAIL;
            break;
        }
        n += got;
    }
    (void)x_fm_close(h);  // read-only: nothing to lose
    *pread = n;
    return rc;
}

void free_pages(Obj *o) {
    for (Page *p = o->pt_first_page; p != nullptr;) {
        Page *np = p->next;
        delete p;
        p = np;
    }
    o->pt_first_page = o->pt_last_page = nullptr;
    for (LineBlock *b = o->pt_line_blocks; b != nullptr;) {
        LineBlock *nb = b->next;
        delete b;
        b = nb;
    }
    o->pt_line_blocks = nullptr;
}

void free_cache(Obj *o) {
    for (CPage *p = o->pt_first_cpage; p != nullptr;) {
        delete[] p->pt_lines;
        CPage *np = p->next;
        x_mem_free(p->pw2_chars);
        delete p;
        p = np;
    }
    o->pt_first_cpage = o->pt_last_cpage = nullptr;
}

namespace {
void tell_stop(Obj *o) {
    uint32_t st = kScanning;
    (void)o->ui4_state.compare_exchange_strong(st, kCancelling);  // only a running scan changes state
    o->b_cancel.store(true);
    if (scan_runs_here(o)) o->b_stopped_in_callback = true;
}
}  // namespace

void ask_stop(Obj *o) {
    o->ui4_stop_requests.fetch_add(1);
    tell_stop(o);
}

void reset_scan(Obj *o, bool keep_cancel) {
    Held<Lock> scroll(o->scroll_lock);
    Held<PageLock> pages(o->page_lock);
    free_pages(o);
    free_cache(o);
    o->ui4_scan_pos = 0;
    o->ui4_lines = 0;
    o->ui4_longest_page = 0;
    o->ui2_pages_counted.store(0);
    o->ui2_pages_published.store(0);
    o->ui2_cur_page = o->ui2_first_cached = o->ui2_last_cached = 0;
    o->ui4_first_shown = o->ui4_last_shown = 0;
    o->b_finished.store(0);
    o->b_cancelled = 0;
    o->ui4_state.store(kIdle);
    o->b_clear_pending.store(false);
    o->b_cancel.store(keep_cancel);
}

int32_t clean_scan_info(Obj *o) {
    x_dbg_stmt("[TXT] _txt_clean_scan_info: pt_txt_obj:%p \n\r", static_cast<void *>(o));
    if (o == nullptr) return TXTR_INV_ARG;
    tell_stop(o);
    if (scan_runs_here(o)) {
        // From the scan's own callback: the scan thread clears before the
        // queued request runs.
        o->ui4_stops_at_request = o->ui4_stop_requests.load();
        o->b_clear_pending.store(true);
        return TXTR_OK;
    }
    o->scan_lock.wait_free();
    reset_scan(o, false);
    return TXTR_OK;
}

}  // namespace tvmw::txt

using namespace tvmw::txt;

extern "C" {

TVMW_API int32_t x_txt_init(void) {
    Process &p = proc();
    std::lock_guard<std::mutex> g(p.init_lock);
    if (p.b_inited.load()) return TXTR_OK;
    if (p.h_queue == NULL_HANDLE) {
        int32_t rc = x_msg_q_create(&p.h_queue, "TXT_QUE", sizeof(ScanMsg), gt_txt_scan_thread_descr.ui2_num_msgs);
        if (rc != OSR_OK) {
            p.h_queue = NULL_HANDLE;
            x_dbg_stmt("{IMG} %s msg q create failed. (%d)\n", "TXT", static_cast<int>(TXTR_NOT_INIT));
            return TXTR_NOT_INIT;
        }
    }
    if (p.h_thread == NULL_HANDLE && start_scan_thread(p) != TXTR_OK) return TXTR_NOT_INIT;
    if (p.h_reentry == NULL_HANDLE && x_sema_create(&p.h_reentry, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        p.h_reentry = NULL_HANDLE;
        x_dbg_stmt("{IMG} %s reentry lock create failed. (%d)\n", "TXT", static_cast<int>(TXTR_NOT_INIT));
        return TXTR_NOT_INIT;
    }
    p.b_inited.store(true);
    return TXTR_OK;
}

TVMW_API int32_t x_txt_open(const char *ps_name, uint32_t, uint8_t ui1_open_mode, TXT_NFY_FCT_T pf_nfy, void *pv_tag,
                            HANDLE_T *ph_txt, uint32_t ui4_size) {
    x_dbg_stmt("[txt] fopen: ps_name:%s \t ui1_open_mode:%x \t pf_nfy:%p \t pv_tag:%p \t ph_txt:%p\n\r",
               ps_name != nullptr ? ps_name : "(null)", static_cast<unsigned>(ui1_open_mode),
               reinterpret_cast<void *>(pf_nfy), pv_tag, static_cast<void *>(ph_txt));
    if (ps_name == nullptr || ph_txt == nullptr || (ui1_open_mode != 1 && ui1_open_mode != 2)) return TXTR_INV_ARG;
    void *mem = x_mem_calloc(1, sizeof(Obj));
    if (mem == nullptr) return TXTR_OUT_OF_MEMORY;
    Obj *o = new (mem) Obj;
    g_live.fetch_add(1);
    do {
        o->ui4_serial = g_serial.fetch_add(1) + 1;
    } while (o->ui4_serial == 0);  // once in 2^32 opens
    // The open's own reference besides the handle's: a close of the
    // handle's value meanwhile (a stale value another reader had, handed
    // out again at once) frees the handle, and the object only once the
    // open lets it go. The caller's variable is written once the reader is
    // whole.
    o->i4_refs.store(2);
    o->b_opening.store(true);
    HANDLE_T h = NULL_HANDLE;
    if (handle_alloc(TXT_HANDLE_TYPE, o, nullptr, handle_free_cb, &h) != HR_OK) {
        destroy(o);
        *ph_txt = NULL_HANDLE;
        x_dbg_stmt("[TXT] ERR: x_txt_open(): TXTR_OUT_OF_HANDLE \n\r");
        return TXTR_OUT_OF_HANDLE;
    }
    o->h_txt = h;
    struct Own {
        Obj *o;
        ~Own() { release(o); }
    } own{o};
    // A text already in memory is not taken; the handle stays for the caller to close.
    if (ui4_size != 0) {
        o->b_opening.store(false);
        *ph_txt = h;
        return TXTR_FAIL;
    }
    auto fail = [&](int32_t rc) {
        free_handle_of(o, h);
        *ph_txt = NULL_HANDLE;
        return rc;
    };
    size_t len = std::strlen(ps_name);
    o->ps_path = static_cast<char *>(x_mem_alloc(len + 1));
    if (o->ps_path == nullptr) return fail(TXTR_OUT_OF_MEMORY);
    std::memcpy(o->ps_path, ps_name, len + 1);
    HANDLE_T h_file = NULL_HANDLE;
    if (x_fm_open(NULL_HANDLE, o->ps_path, FM_OPEN_READ, 0, 0, &h_file) != FMR_OK) return fail(TXTR_FILE_OPEN_FAIL);
    FM_FILE_INFO_T info{};
    int32_t rc = x_fm_get_info_by_handle(h_file, &info);
    (void)x_fm_close(h_file);  // read-only: nothing to lose
    if (rc != FMR_OK) return fail(TXTR_FILE_INFO_FAIL);
    // Byte positions are 32-bit: a larger file is read up to 4 GB - 1.
    o->ui4_file_size = info.ui8_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(info.ui8_size);
    uint32_t code = 0;
    if (file_code_type(o->ps_path, &code, &o->b_bom16) != TXTR_OK) return fail(TXTR_FILE_OPEN_FAIL);
    o->ui4_code.store(code);
    if (code == TXT_CODE_UNKNOWN) o->ui1_open_flags |= kFlagNotDetected;
    o->ui1_open_flags |= kFlagOpened;
    // Freed from outside meanwhile: the handle is gone, and names nothing of this open.
    if (o->b_closed.load()) return fail(TXTR_INV_HANDLE);
    o->b_opening.store(false);
    *ph_txt = h;
    return TXTR_OK;
}

TVMW_API int32_t x_txt_close(HANDLE_T h_txt) {
    x_dbg_stmt("[TXT] x_txt_close: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    if (h_txt == NULL_HANDLE) return TXTR_OK;
    Obj *o = acquire(h_txt);
    if (o == nullptr) return TXTR_INV_HANDLE;
    // Before the wait for the scan lock: a scan that takes it after this
    // wait ends at once, with no event, so nothing of this reader is called
    // once the close has returned.
    o->b_closed.store(true);
    ask_stop(o);  // only a running scan is told
    // From the scan's own callback the scan ends when the callback returns.
    if (!scan_runs_here(o)) o->scan_lock.wait_free();
    o->scroll_lock.wait_free();
    free_handle_of(o, h_txt);  // a second close of the same handle finds it gone: fine
    release(o);
    return TXTR_OK;
}

TVMW_API int32_t x_txt_set_attr(HANDLE_T h_txt, uint32_t ui4_count, const TXT_ATTR_T *pt_attrs) {
    x_dbg_stmt("[TXT] Set Code Type: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    if (ui4_count != 0 && pt_attrs == nullptr) return TXTR_INV_ARG;
    for (uint32_t i = 0; i < ui4_count; ++i) {
        int32_t rc = set_attr_one(o, pt_attrs[i].ui4_type, pt_attrs[i].pv_value);
        if (rc != TXTR_OK) return rc;
    }
    return TXTR_OK;
}

TVMW_API int32_t x_txt_get_code(HANDLE_T h_txt, uint32_t *pui4_code) {
    x_dbg_stmt("[TXT] x_txt_scan: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    Ref ref(h_txt);
    if (ref.get() == nullptr) return TXTR_INV_HANDLE;
    if (pui4_code == nullptr) return TXTR_INV_ARG;
    Obj *o = ref.get();
    *pui4_code = o->ui4_code.load();
    return TXTR_OK;
}

TVMW_API int32_t x_txt_get_code_type(const void *pv_data, uint32_t ui4_len, uint32_t ui4_kind, uint32_t *pui4_code) {
    if (pui4_code == nullptr || pv_data == nullptr) return TXTR_INV_ARG;
    if (ui4_kind == 0) return file_code_type(static_cast<const char *>(pv_data), pui4_code, nullptr);
    if (ui4_kind == 1) {
        *pui4_code = detect_code_type(static_cast<const uint8_t *>(pv_data), ui4_len > 4 ? 4 : ui4_len);
        return TXTR_OK;
    }
    return TXTR_NOT_SUPPORT;
}

TVMW_API int32_t x_txt_is_support_ecode(uint32_t ui4_code) {
    switch (ui4_code) {
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14: return TXTR_OK;
    default: return TXTR_NOT_SUPPORT;
    }
}

TVMW_API int32_t x_txt_get_file_size(HANDLE_T h_txt, uint32_t *pui4_size) {
    if (h_txt == NULL_HANDLE || pui4_size == nullptr) return TXTR_INV_ARG;
    Ref ref(h_txt);
    if (ref.get() == nullptr) return TXTR_INV_HANDLE;
    *pui4_size = ref.get()->ui4_file_size;
    return TXTR_OK;
}

TVMW_API int32_t x_txt_scan(HANDLE_T h_txt, uint32_t ui4_page_limit, TXT_NFY_FCT_T pf_nfy, void *pv_tag) {
    x_dbg_stmt("[TXT] x_txt_scan: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    // Held for the call: a close meanwhile (another thread's, or a callback
    // the widget's commands run) leaves the object until the call is done.
    Ref ref(h_txt);
    Obj *o = ref.get();
    if (o == nullptr) return TXTR_INV_HANDLE;
    if (ui4_page_limit == 0) return TXTR_INV_ARG;
    if (clean_scan_info(o) != TXTR_OK) return TXTR_NOT_INIT;
    if (x_txt_init() != TXTR_OK) return TXTR_NOT_INIT;
    HANDLE_T w = o->h_widget.load();
    if (w == NULL_HANDLE) return TXTR_FAIL;
    HANDLE_T font = NULL_HANDLE;
    uint16_t width = 0, rows = 0;
    if (widget_font(w, &rows, &font) != TXTR_OK || rows == 0) return TXTR_FAIL;
    if (ops().do_cmd(w, WGL_CNT_TEXT_GET_INNER_WIDTH, &width, nullptr) != 0) return TXTR_FAIL;
    o->h_font = font;
    o->ui2_width = width;
    o->ui2_rows = rows;
    if (o->b_closed.load()) return TXTR_INV_HANDLE;  // closed meanwhile: nothing is queued for it
    ScanMsg msg{h_txt, o->ui4_serial, ui4_page_limit, pf_nfy, pv_tag};
    o->i4_pending_scans.fetch_add(1);
    if (x_msg_q_send(proc().h_queue, &msg, sizeof msg, 10) != OSR_OK) {
        o->i4_pending_scans.fetch_sub(1);
        return -1;
    }
    return TXTR_OK;
}

TVMW_API int32_t x_txt_cancel_scan(HANDLE_T h_txt) {
    x_dbg_stmt("[TXT] txt scan: h_txt:%x \n\r", static_cast<unsigned>(h_txt));
    Obj *o = acquire(h_txt);
    if (o == nullptr) return TXTR_INV_HANDLE;
    // Also stops a scan that is queued and not yet begun; the next request
    // clears it. From the scan's own callback the scan ends when the
    // callback returns.
    ask_stop(o);
    if (!scan_runs_here(o)) o->scan_lock.wait_free();
    o->i4_ideo_width = 0;
    // Before the first scan the font is the widget's, asked here.
    if (o->h_font == NULL_HANDLE && o->h_widget.load() != NULL_HANDLE) {
        HANDLE_T font = NULL_HANDLE;
        uint16_t rows = 0;
        if (widget_font(o->h_widget.load(), &rows, &font) == TXTR_OK) o->h_font = font;
    }
    int32_t synth = 0;
    if (ops().synth_width(o->h_font, &synth) != 0) synth = 0;
    o->i4_synth_width = synth;
    o->b_kerning = ops().has_kerning(o->h_font) ? 1 : 0;
    release(o);
    return TXTR_OK;
}

TVMW_API int32_t x_txt_update_display(HANDLE_T) {
    x_dbg_stmt(" c_txt_update_display \n");
    return TXTR_OK;
}

}  // extern "C"
