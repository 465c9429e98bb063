// The text-file reader's object, its page and line records, the locks the
// scan thread shares with the host's threads, and the outside calls (font
// metrics, widget commands, pauses) behind one table that tests replace.
#ifndef TVMW_DATA_TXT_TXT_INTERNAL_H
#define TVMW_DATA_TXT_TXT_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "x_txt.h"

namespace tvmw::txt {

// Scan states as the host may see them.
constexpr uint32_t kIdle = 0, kScanning = 1, kScanned = 2, kCancelling = 4, kReading = 5;
// Open flags.
constexpr uint8_t kFlagNotDetected = 0x10, kFlagOpened = 0x23;
// Layout results besides 0: a limit of the records was reached.
constexpr int32_t kLayoutLimit = 4;
// Characters of one converted chunk.
constexpr uint32_t kChunkChars = 4096;

struct Line {
    Line *prev = nullptr;
    Line *next = nullptr;
    uint32_t ui4_char_off = 0;  // from the start of its page
    uint16_t ui2_count = 0;
    uint32_t ui4_index = 0;
};

// Line records are taken from blocks of 128: a record a line without an
// allocation each, all of them freed with the pages.
struct LineBlock {
    static constexpr uint32_t kLines = 128;
    LineBlock *next = nullptr;
    uint32_t used = 0;
    Line lines[kLines];
};

// Byte length and size fields are 32-bit: forced breaks can put more than
// 64 KB of text on one page, and the line offsets into it are 32-bit.
struct Page {
    Page *prev = nullptr;
    Page *next = nullptr;
    Line *first = nullptr;
    Line *last = nullptr;
    uint32_t ui4_offset = 0;
    uint32_t ui4_len = 0;
    uint16_t ui2_index = 0;
    uint16_t ui2_rows = 0;
};

struct CLine {
    CLine *prev = nullptr;
    CLine *next = nullptr;
    const UTF16_T *pw2 = nullptr;  // inside its page's characters
    uint16_t ui2_count = 0;
    uint32_t ui4_index = 0;
};

struct CPage {
    CPage *prev = nullptr;
    CPage *next = nullptr;
    CLine *first = nullptr;
    CLine *last = nullptr;
    UTF16_T *pw2_chars = nullptr;
    uint16_t ui2_index = 0;
    // The lines above, in one allocation in their order: line index i of
    // the page is pt_lines[i - first->ui4_index].
    CLine *pt_lines = nullptr;
    uint32_t ui4_line_count = 0;
};

// A lock that a waiting page reader always gets before the scan takes it
// again: the scan hands it over between lines when a reader waits.
class PageLock {
public:
    void lock_reader();
    void lock_scan();
    // The host's threads take it as readers.
    void lock() { lock_reader(); }
    void unlock();
    // Between lines: lets a waiting reader in first.
    void hand_over();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    int waiting_ = 0;  // threads waiting on cv_ (under m_): only they are woken
    // Changed under m_; read without it by hand_over, which the scan calls
    // between lines: a reader counted just after that look is let in at the
    // next line, as it would be had it come a moment later.
    std::atomic<int> readers_{0};
};

// A plain lock whose holder may be any thread (the scan lock is taken on the
// scan thread, waited for by close and cancel in the host's threads). Free,
// it is taken and given back with one atomic step each (every scroll call
// does); only a thread that finds it held waits on the condition.
class Lock {
public:
    void lock();
    void unlock();
    // Waits until it is free (taken and given back).
    void wait_free() {
        lock();
        unlock();
    }

private:
    bool try_take() {
        bool free = false;
        return held_.compare_exchange_strong(free, true);
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> held_{false};
    // Threads that found it held, counted under m_ before they look again:
    // an unlock that reads 0 here comes before their look, which then
    // finds it free.
    std::atomic<int> waiting_{0};
};

template <class L>
class Held {
public:
    explicit Held(L &l) : l_(l) { l_.lock(); }
    ~Held() { l_.unlock(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    L &l_;
};

struct Obj {
    HANDLE_T h_txt = NULL_HANDLE;
    // Unique among the process's readers (never 0): queued requests name
    // their reader by it besides the handle, whose value may come back.
    uint32_t ui4_serial = 0;
    std::atomic<uint32_t> ui4_code{TXT_CODE_UNKNOWN};
    char *ps_path = nullptr;
    std::atomic<uint8_t> b_finished{0};  // read by page display while a scan runs
    uint8_t b_code_given = 0;
    uint8_t b_bom16 = 0;  // the file begins with a UTF-16 byte-order mark
    uint32_t ui4_file_size = 0;
    uint32_t ui4_scan_pos = 0;
    uint32_t ui4_page_start = 0;
    uint16_t ui2_width = 0;
    uint16_t ui2_rows = 0;
    uint32_t ui4_longest_page = 0;
    Lock scan_lock;
    PageLock page_lock;
    Lock scroll_lock;
    Page *pt_first_page = nullptr;
    Page *pt_last_page = nullptr;
    LineBlock *pt_line_blocks = nullptr;  // newest first; the lines of every page
    CPage *pt_first_cpage = nullptr;
    CPage *pt_last_cpage = nullptr;
    std::atomic<uint32_t> ui4_state{kIdle};
    std::atomic<bool> b_cancel{false};
    uint8_t b_cancelled = 0;
    std::atomic<HANDLE_T> h_widget{NULL_HANDLE};
    HANDLE_T h_font = NULL_HANDLE;
    uint8_t *pui1_page_buf = nullptr;
    uint32_t ui4_page_buf_size = 0;
    uint8_t ui1_open_flags = 0;
    uint16_t ui2_cur_page = 0;
    uint16_t ui2_first_cached = 0;
    uint16_t ui2_last_cached = 0;
    uint32_t ui4_first_shown = 0;
    uint32_t ui4_last_shown = 0;
    std::atomic<uint16_t> ui2_pages_counted{0};
    std::atomic<uint16_t> ui2_pages_published{0};
    uint32_t ui4_lines = 0;
    int32_t i4_synth_width = 0;
    int32_t i4_ideo_width = 0;
    uint8_t b_kerning = 0;
    // Scans asked for and not yet begun: only the last one runs.
    std::atomic<int> i4_pending_scans{0};
    // The handle's reference and one per scan running on it; the last frees.
    std::atomic<int> i4_refs{1};
    // Set by the close before it waits for the scan, and by the handle's free.
    std::atomic<bool> b_closed{false};
    // While x_txt_open makes the reader: its handle names nothing to the
    // other calls (a stale value of a closed reader may be this one's).
    std::atomic<bool> b_opening{false};
    // Set by a close, cancel or scan request made from this reader's own
    // scan callback: the scan ends when that callback returns, with no
    // further event. Only the scan thread touches it.
    bool b_stopped_in_callback = false;
    // A scan asked for from the reader's own scan callback cannot clear the
    // pages there (the scan that called back still walks them): the scan
    // thread clears them before it runs the queued request. Stop requests
    // are counted so that one made after that request still holds.
    std::atomic<bool> b_clear_pending{false};
    std::atomic<uint32_t> ui4_stop_requests{0};
    uint32_t ui4_stops_at_request = 0;
};

// Resolves a reader handle: TXTR_INV_HANDLE unless it is one.
int32_t get_obj(HANDLE_T h_txt, Obj **ppt_obj);
// Frees h when it still names o: once freed (a close meanwhile), its value
// may name another reader.
void free_handle_of(Obj *pt_obj, HANDLE_T h_txt);
// Drops one reference; the last frees the object and its records.
void release(Obj *pt_obj);
// The object with a reference taken, or nullptr; with a serial, only the
// reader of that serial (a closed one's value may name another reader now).
Obj *acquire(HANDLE_T h_txt, uint32_t ui4_serial = 0);

// A reference taken by acquire for a scope: a close meanwhile frees the
// handle, and the object once the scope ends. get() is nullptr when the
// handle names no reader.
class Ref {
public:
    explicit Ref(HANDLE_T h) : o_(acquire(h)) {}
    ~Ref() {
        if (o_ != nullptr) release(o_);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Obj *get() const { return o_; }

private:
    Obj *o_;
};

// Bytes per character for byte positions.
inline uint32_t char_bytes(uint32_t code) { return (code == 3 || code == 4 || (code >= 8 && code <= 11)) ? 2 : 1; }
inline bool is_double_byte(uint32_t code) { return code >= 8 && code <= 11; }
// Code page of the double-byte conversion.
inline uint32_t code_page(uint32_t code) { return code == 9 ? 3 : code == 11 ? 2 : 0; }

uint32_t detect_code_type(const uint8_t *data, uint32_t n);
int32_t clean_scan_info(Obj *pt_obj);
// Tells a running scan to stop (state 4 and the cancel flag) and counts the request.
void ask_stop(Obj *pt_obj);
// Frees the scan's records and makes the reader idle; the cancel flag stays
// set when b_keep_cancel.
void reset_scan(Obj *pt_obj, bool b_keep_cancel);
// True on the scan thread while it runs pt_obj's scan: a request made there
// comes from one of that scan's callbacks and must not wait for the scan.
bool scan_runs_here(const Obj *pt_obj);
void free_pages(Obj *pt_obj);
void free_cache(Obj *pt_obj);
int32_t scan(HANDLE_T h_txt, Obj *pt_obj, uint32_t ui4_limit, TXT_NFY_FCT_T pf_nfy, void *pv_tag);
// Reads ui4_len bytes at ui4_off of the reader's file into buf.
int32_t read_at(const Obj *pt_obj, uint32_t ui4_off, uint8_t *buf, uint32_t ui4_len, uint32_t *pui4_read);

// What the reader calls outside itself.
struct Ops {
    int32_t (*do_cmd)(HANDLE_T h_widget, uint32_t ui4_cmd, void *pv_param1, void *pv_param2);
    int32_t (*char_size)(HANDLE_T h_fnt, uint32_t ui4_code, int32_t *pi4_x, int32_t *pi4_y);
    int32_t (*kerning)(HANDLE_T h_fnt, uint32_t ui4_left, uint32_t ui4_right, int32_t *pi4_x, int32_t *pi4_y);
    BOOL_T (*has_kerning)(HANDLE_T h_fnt);
    int32_t (*synth_width)(HANDLE_T h_fnt, int32_t *pi4_width);
    // The pauses between chunks (10 ms, and 1 ms before a double-byte read).
    void (*pause)(uint32_t ui4_ms);
};
const Ops &ops();

#ifdef TVMW_TEST_SEAMS
namespace seam {
// nullptr: the real calls again.
void set_ops(const Ops *pt_ops);
// Called by the scan thread at each chunk boundary with the handle and the
// scan position, with no lock of the reader held (nullptr: nothing).
void set_chunk_fence(void (*pf_fence)(HANDLE_T h_txt, uint32_t ui4_pos));
// Called by the scan thread with the handle it has just resolved, before
// it takes any lock of the reader (nullptr: nothing).
void set_resolved_fence(void (*pf_fence)(HANDLE_T h_txt));
// Serves the reader's file reads (the scan's chunks and page display's
// pages) in place of the file manager: off, len and the buffer as read_at
// has them (nullptr: the file again).
void set_file_reads(int32_t (*pf_read)(HANDLE_T h_txt, uint32_t ui4_off, uint8_t *buf, uint32_t ui4_len,
                                       uint32_t *pui4_read));
// Readers alive (opened and not yet freed).
long live_objects();
}  // namespace seam
#endif
void chunk_fence(HANDLE_T h_txt, uint32_t ui4_pos);
void resolved_fence(HANDLE_T h_txt);

}  // namespace tvmw::txt

#endif
