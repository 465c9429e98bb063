// The scan: the file read chunk by chunk, each chunk converted to UTF-16 and
// broken into lines that fit the widget's width, the lines grouped into
// pages of the widget's rows. Every chunk moves the scan forward, whatever
// the file holds: a file that ends inside a character ends there, and a
// chunk from which no line could be committed gets a break at its end.
#include <cstring>
#include <new>

#include "data/txt/txt_internal.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_mem.h"
#include "x_timer.h"
#include "x_uc_str.h"

namespace tvmw::txt {
namespace {

constexpr uint32_t kUnicodeChunk = 8192, kAsciiChunk = 4096, kDoubleChunk = 8192;
constexpr uint32_t kPauseMs = 10, kDoublePauseMs = 1;
constexpr int32_t kFontMissing = -12;  // the font lacks the character: still measured

enum class Kind { kUnicode, kAscii, kDouble };

bool is_ideograph(UTF16_T c) { return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2C); }
constexpr UTF16_T kLf = 0x000A, kSoftHyphen = 0x00AD;
bool is_break(UTF16_T c) { return c == 0x002D || c == 0x0020 || c == kSoftHyphen; }

// What the layout knows of a character below U+0100 (cell 256 stands for
// every character above): its class and, once measured, its advance. The
// font's advance of a character does not change during a scan, so each of
// these is asked of the font once a scan.
enum : uint8_t { kPlain, kBreak, kUnmeasured, kStop, kShy, kWide };
struct Cell {
    int32_t adv;
    uint8_t cls;
};
constexpr uint32_t kCells = 257;

void init_cells(Cell *cells) {
    for (uint32_t i = 0; i < kCells; ++i) cells[i] = {0, kUnmeasured};
    cells[0].cls = cells[kLf].cls = kStop;  // a segment ends before them
    cells[kSoftHyphen].cls = kShy;
    cells[256].cls = kWide;
}

// Working state of one scan.
struct Scan {
    Obj *o;
    Kind kind;
    uint32_t code;
    uint32_t limit;
    uint8_t *raw = nullptr;    // one chunk of the file
    UTF16_T *chars = nullptr;  // its characters, zero-ended
    UTF16_T *tmp = nullptr;    // scratch of the byte counts
    uint32_t got = 0;          // bytes read into raw
    uint32_t n = 0;            // characters in chars
    bool at_eof = false;       // the chunk reaches the end of the file
    uint16_t announced = 0;    // pages announced with event 0
    Cell *cells = nullptr;     // the characters below U+0100 measured so far

    ~Scan() {
        x_mem_free(raw);
        x_mem_free(chars);
        x_mem_free(tmp);
        x_mem_free(cells);
    }

    // Bytes the first k characters of the chunk take in the file.
    bool bytes_of(uint32_t k, uint32_t *bytes) const {
        if (kind != Kind::kDouble) {
            *bytes = k * char_bytes(code);
            return true;
        }
        if (k == 0) {
            *bytes = 0;
            return true;
        }
        uint32_t used = 0, dst = k;
        if (x_multi_byte_to_unicode_ex(reinterpret_cast<const char *>(raw), got, &used, code_page(code), tmp, &dst) !=
                0 ||
            dst != k) {
            return false;
        }
        *bytes = used;
        return true;
    }
};

// What the layout measures with: the font, its kerning and the ideograph
// width learnt so far, read once a chunk rather than once a character, and
// the scan's advances of the characters below U+0100.
struct Measure {
    Obj *o;
    const Ops &f;
    HANDLE_T h_font;
    bool b_kerning;
    int32_t i4_ideo_width;
    Cell *cells;
    Measure(Obj *obj, Cell *c)
        : o(obj),
          f(ops()),
          h_font(obj->h_font),
          b_kerning(obj->b_kerning != 0),
          i4_ideo_width(obj->i4_ideo_width),
          cells(c) {}

    // The advance of c alone; answers the font's result.
    int32_t advance(UTF16_T c, int32_t *adv) {
        if (c < 256 && cells[c].cls <= kBreak) {
            *adv = cells[c].adv;
            return 0;
        }
        const bool ideo = is_ideograph(c);
        if (ideo && i4_ideo_width != 0) {
            *adv = i4_ideo_width;
            return 0;
        }
        int32_t x = 0, y = 0;
        const int32_t rc = f.char_size(h_font, c, &x, &y);
        if (rc != 0 && rc != kFontMissing) return rc;
        if (ideo) i4_ideo_width = o->i4_ideo_width = x;
        if (c < 256 && cells[c].cls == kUnmeasured) cells[c] = {x, is_break(c) ? kBreak : kPlain};
        *adv = x;
        return rc;
    }

    // One character's advance after prev (kerning included); answers the
    // font's result.
    int32_t operator()(UTF16_T prev, UTF16_T c, int32_t *adv) {
        int32_t kern = 0;
        *adv = 0;
        if (b_kerning && prev != 0) {
            int32_t x = 0, y = 0;
            const int32_t rc = f.kerning(h_font, prev, c, &x, &y);
            if (rc != 0 && rc != kFontMissing) return rc;
            kern = x;
        }
        int32_t a = 0;
        const int32_t rc = advance(c, &a);
        if (rc != 0 && rc != kFontMissing) return rc;
        *adv = kern + a;
        return rc;
    }
};

int32_t map_font_result(int32_t rc) {
    if (rc == 0 || rc == kFontMissing) return TXTR_OK;
    int32_t out = rc == -1 ? TXTR_INV_HANDLE : rc == -2 ? TXTR_INV_ARG : TXTR_FAIL;
    x_dbg_stmt("{txt} ERR: Fail to get a position to break a line. (%d) at L%d\n\n", static_cast<int>(rc), 735);
    return out;
}

enum class Commit { kDone, kPageLimit, kRecordLimit, kNoMemory, kFail };

// Commits a line of count characters from chunk index start; opens a page
// when the line is the first of one.
Commit commit_line(Scan &s, uint32_t start, uint32_t count, uint32_t scan_pos) {
    Obj *o = s.o;
    if (o->ui4_lines == 0xFFFFFFFFu) return Commit::kRecordLimit;
    bool opens = o->ui4_lines % o->ui2_rows == 0;
    if (opens) {
        uint16_t counted = o->ui2_pages_counted.load();
        if (counted >= s.limit) return Commit::kPageLimit;
        if (counted == 0xFFFF) return Commit::kRecordLimit;
        uint32_t before = 0;
        if (!s.bytes_of(start, &before)) return Commit::kFail;
        Page *p = new (std::nothrow) Page;
        if (p == nullptr) return Commit::kNoMemory;
        p->ui4_offset = scan_pos + before;
        p->ui2_index = counted;
        if (Page *prev = o->pt_last_page) {
            prev->ui4_len = p->ui4_offset - prev->ui4_offset;
            prev->ui2_rows = o->ui2_rows;
            if (prev->ui4_len > o->ui4_longest_page) o->ui4_longest_page = prev->ui4_len;
            prev->next = p;
            p->prev = prev;
            o->ui2_pages_published.store(static_cast<uint16_t>(prev->ui2_index + 1));
        } else {
            o->pt_first_page = p;
        }
        o->pt_last_page = p;
        o->ui4_page_start = p->ui4_offset;
        o->ui2_pages_counted.store(static_cast<uint16_t>(counted + 1));
    }
    LineBlock *b = o->pt_line_blocks;
    if (b == nullptr || b->used == LineBlock::kLines) {
        b = new (std::nothrow) LineBlock;
        if (b == nullptr) return Commit::kNoMemory;
        b->next = o->pt_line_blocks;
        o->pt_line_blocks = b;
    }
    Line *l = &b->lines[b->used++];
    Page *p = o->pt_last_page;
    l->ui4_char_off = p->last != nullptr ? p->last->ui4_char_off + p->last->ui2_count : 0;
    l->ui2_count = static_cast<uint16_t>(count);
    l->ui4_index = o->ui4_lines;
    l->prev = p->last;
    if (p->last != nullptr) {
        p->last->next = l;
    } else {
        p->first = l;
    }
    p->last = l;
    // A page being filled counts its lines; a closed one holds the rows per page.
    ++p->ui2_rows;
    ++o->ui4_lines;
    return Commit::kDone;
}

// Where a line that starts at pos ends in the chunk, measured up to the end
// of its segment (a line feed, a U+0000 or the chunk's end) or to the first
// character that does not fit.
struct Fit {
    uint32_t i = 0;        // where the measuring stopped
    bool over = false;     // at a character that does not fit
    uint32_t brk = 0;      // after the last break opportunity that fits (0: none)
    int32_t brk_w = 0;     // the line's width up to it
    uint32_t shy_brk = 0;  // after the last soft hyphen (a break that shows a hyphen)
    int32_t hyph_w = 0;    // that visible hyphen's width
};

// Measures one line; 0, or the font's failure mapped. Kept out of the
// chunk's loop so that its own loop has the registers to itself.
[[gnu::noinline]] int32_t fit_line(const UTF16_T *c, uint32_t pos, uint32_t n, int32_t w, Measure &measure, Fit *out) {
    const Cell *cells = measure.cells;
    // Without kerning a measured character below U+0100 needs no call.
    const bool quick = !measure.b_kerning;
    uint32_t i = pos, brk = 0, shy_brk = 0;
    int32_t line_w = 0, brk_w = 0, hyph_w = 0;
    bool over = false;
    UTF16_T prev = 0;
    while (i < n) {
        if (quick) {
            // A break opportunity is kept without a branch: in running text
            // spaces come at no foreseeable place.
            for (; i < n; ++i) {
                const Cell cell = cells[c[i] < 256 ? c[i] : 256];
                if (cell.cls > kBreak) break;
                if (line_w + cell.adv > w) {
                    over = true;
                    break;
                }
                line_w += cell.adv;
                brk = cell.cls == kBreak ? i + 1 : brk;
                brk_w = cell.cls == kBreak ? line_w : brk_w;
            }
            if (over || i == n) break;
            prev = i > pos ? c[i - 1] : 0;
        }
        const UTF16_T ch = c[i];
        if (cells[ch < 256 ? ch : 256].cls == kStop) break;
        int32_t adv = 0, rc = 0;
        if (ch != kSoftHyphen) {
            rc = measure(prev, ch, &adv);
            if (rc != 0 && rc != kFontMissing) return map_font_result(rc);
        }
        if (line_w + adv > w) {
            over = true;
            break;
        }
        line_w += adv;
        if (ch == kSoftHyphen) {
            // A break that shows a hyphen when taken.
            brk = shy_brk = i + 1;
            brk_w = line_w;
            int32_t hw = 0;
            rc = measure(prev, kSoftHyphen, &hw);
            if (rc != 0 && rc != kFontMissing) return map_font_result(rc);
            hyph_w = hw;
        } else if (is_break(ch)) {
            brk = i + 1;
            brk_w = line_w;
        }
        prev = ch;
        ++i;
    }
    // A space that opens the line breaks nothing (the only opportunity
    // that can lie right after pos).
    if (brk == pos + 1 && c[pos] == 0x0020) brk = brk_w = 0;
    *out = Fit{i, over, brk, brk_w, shy_brk, hyph_w};
    return TXTR_OK;
}

// Lays the chunk's characters out into lines; *consumed: the characters up
// to the end of the last committed line. 0 or kLayoutLimit, else a failure.
int32_t break_line(Scan &s, uint32_t scan_pos, uint32_t *consumed) {
    Obj *o = s.o;
    const UTF16_T *c = s.chars;
    const uint32_t n = s.n;
    const int32_t width = static_cast<int32_t>(o->ui2_width) - o->i4_synth_width;
    const int32_t w = width < 0 ? 0 : width;
    Measure measure(o, s.cells);
    uint32_t pos = 0;
    bool committed = false;
    *consumed = 0;
    while (pos < n) {
        if (o->b_cancel.load()) return TXTR_OK;
        o->page_lock.hand_over();
        uint32_t end = 0;  // the line is [pos, end)
        if (c[pos] == 0) {
            end = pos + 1;
        } else {
            Fit f;
            const int32_t rc = fit_line(c, pos, n, w, measure, &f);
            if (rc != TXTR_OK) return rc;
            if (f.over) {
                // The last break that fits; else before the character that
                // overflows; else (a first character wider than the line)
                // that character alone, so that the layout always advances.
                const bool shy = f.brk != 0 && f.brk == f.shy_brk;
                if (f.brk > pos && !(shy && f.brk_w + f.hyph_w > w)) {
                    end = f.brk;
                } else if (f.i > pos) {
                    end = f.i;
                } else {
                    end = pos + 1;
                }
            } else {
                const bool lf = f.i < n && c[f.i] == kLf;
                end = lf ? f.i + 1 : f.i;
                // A line running into the end of the chunk may go on in the
                // next one; laid out again there unless nothing was committed
                // from this chunk (then it breaks here, so the scan advances).
                if (!lf && f.i == n && !s.at_eof && committed) return TXTR_OK;
            }
        }
        switch (commit_line(s, pos, end - pos, scan_pos)) {
        case Commit::kDone: break;
        case Commit::kPageLimit: return TXTR_OK;
        case Commit::kRecordLimit: return kLayoutLimit;
        case Commit::kNoMemory: return TXTR_OUT_OF_MEMORY;
        case Commit::kFail: return TXTR_FAIL;
        }
        committed = true;
        pos = end;
        *consumed = pos;
        if (o->ui4_lines == 0xFFFFFFFFu) return kLayoutLimit;
    }
    return TXTR_OK;
}

// Reads and converts the chunk at the scan position.
int32_t load_chunk(Scan &s) {
    Obj *o = s.o;
    const uint32_t pos = o->ui4_scan_pos;
    const uint32_t size = o->ui4_file_size;
    uint32_t want = s.kind == Kind::kAscii ? kAsciiChunk : s.kind == Kind::kUnicode ? kUnicodeChunk : kDoubleChunk;
    if (want > size - pos) want = size - pos;
    int32_t rc = read_at(o, pos, s.raw, want, &s.got);
    if (rc != TXTR_OK) return rc;
    // A file that shrank since it was opened ends where its bytes end.
    if (s.got < want) o->ui4_file_size = pos + s.got;
    s.at_eof = pos + s.got >= o->ui4_file_size;
    std::memset(s.chars, 0, (kChunkChars + 1) * sizeof(UTF16_T));
    switch (s.kind) {
    case Kind::kUnicode: {
        s.n = s.got / 2;
        const bool be = s.code == TXT_CODE_UTF16_BE;
        for (uint32_t i = 0; i < s.n; ++i) {
            const uint8_t a = s.raw[2 * i], b = s.raw[2 * i + 1];
            s.chars[i] = be ? static_cast<UTF16_T>((a << 8) | b) : static_cast<UTF16_T>((b << 8) | a);
        }
        break;
    }
    case Kind::kAscii:
        s.n = s.got;
        for (uint32_t i = 0; i < s.n; ++i) s.chars[i] = s.raw[i];
        break;
    case Kind::kDouble: {
        s.n = 0;
        if (s.got == 0) break;
        uint32_t used = 0, dst = kChunkChars;
        if (x_multi_byte_to_unicode_ex(reinterpret_cast<const char *>(s.raw), s.got, &used, code_page(s.code), s.chars,
                                       &dst) != 0) {
            return TXTR_NOT_SUPPORT;
        }
        s.n = dst;
        // Only a lead byte left over at the end keeps a last chunk from
        // being converted whole: it is dropped with the file's end.
        s.at_eof = s.at_eof && s.got - used <= 1;
        break;
    }
    }
    return TXTR_OK;
}

// The scan a thread runs, for requests made from that scan's callbacks.
thread_local const Obj *t_scanning = nullptr;
class ScanningHere {
public:
    explicit ScanningHere(const Obj *o) : prev_(t_scanning) { t_scanning = o; }
    ~ScanningHere() { t_scanning = prev_; }
    ScanningHere(const ScanningHere &) = delete;
    ScanningHere &operator=(const ScanningHere &) = delete;

private:
    const Obj *prev_;
};

void announce(Scan &s, HANDLE_T h, TXT_NFY_FCT_T nfy, void *tag) {
    const uint16_t pub = s.o->ui2_pages_published.load();
    while (s.announced < pub && !s.o->b_stopped_in_callback) {
        ++s.announced;
        if (nfy != nullptr) nfy(h, tag, TXT_NFY_PAGE_READY, s.announced);
    }
}

int32_t scan_body(HANDLE_T h, Obj *o, uint32_t limit, TXT_NFY_FCT_T nfy, void *tag) {
    x_dbg_stmt("[TXT] txt scan: h_txt:%x \n\r", static_cast<unsigned>(h));
    o->b_finished.store(0);
    o->b_stopped_in_callback = false;
    // Rows and width come from the request that queued the scan: a reader
    // without them has never had one accepted.
    if (o->h_widget.load() == NULL_HANDLE || o->ui2_rows == 0) return TXTR_FAIL;
    const uint32_t code = o->ui4_code.load();
    x_dbg_stmt("Code type : %x \n", static_cast<unsigned>(code));
    Kind kind;
    if (code == 3 || code == 4) {
        kind = Kind::kUnicode;
    } else if (code == 7 || code == 14) {
        kind = Kind::kAscii;
    } else if (code >= 8 && code <= 11) {
        kind = Kind::kDouble;
    } else {
        return TXTR_NOT_SUPPORT;
    }
    Scan s{o, kind, code, limit};
    s.raw = static_cast<uint8_t *>(x_mem_alloc(kUnicodeChunk));
    s.chars = static_cast<UTF16_T *>(x_mem_alloc((kChunkChars + 1) * sizeof(UTF16_T)));
    s.tmp = static_cast<UTF16_T *>(x_mem_alloc((kChunkChars + 1) * sizeof(UTF16_T)));
    s.cells = static_cast<Cell *>(x_mem_alloc(kCells * sizeof(Cell)));
    if (s.raw == nullptr || s.chars == nullptr || s.tmp == nullptr || s.cells == nullptr) return TXTR_OUT_OF_MEMORY;
    init_cells(s.cells);
    uint32_t st = kIdle;
    (void)o->ui4_state.compare_exchange_strong(st, kScanning);  // a cancel that came first stays
    uint32_t start_ms = x_os_get_sys_tick() * x_os_get_sys_tick_period();
    if (kind == Kind::kDouble) x_dbg_stmt("[TXT]Start scan \n");
    // The byte-order mark is not text.
    if (kind == Kind::kUnicode && o->ui4_scan_pos == 0 && o->b_bom16) o->ui4_scan_pos = 2;
    int32_t layout_rc = TXTR_OK;
    while (o->ui4_scan_pos < o->ui4_file_size && o->ui2_pages_counted.load() < limit) {
        if (kind == Kind::kDouble) ops().pause(kDoublePauseMs);
        o->page_lock.lock_scan();
        if (o->b_cancel.load()) {
            o->b_cancelled = 1;
            o->page_lock.unlock();
            return TXTR_OK;
        }
        int32_t rc = load_chunk(s);
        if (rc != TXTR_OK) {
            o->page_lock.unlock();
            return rc;
        }
        if (s.n == 0) {
            // Nothing but a stray byte is left (odd UTF-16, a final lead
            // byte): that is the end of the file.
            o->ui4_scan_pos = s.at_eof ? o->ui4_file_size : o->ui4_scan_pos + s.got;
        } else {
            uint32_t consumed = 0;
            layout_rc = break_line(s, o->ui4_scan_pos, &consumed);
            if (layout_rc != TXTR_OK && layout_rc != kLayoutLimit) {
                o->page_lock.unlock();
                return TXTR_FAIL;
            }
            uint32_t bytes = 0;
            if (!s.bytes_of(consumed, &bytes)) {
                o->page_lock.unlock();
                return TXTR_FAIL;
            }
            o->ui4_scan_pos += bytes;
            // Every character converted and only a stray byte after them.
            if (consumed == s.n && s.at_eof) o->ui4_scan_pos = o->ui4_file_size;
        }
        if (o->ui4_scan_pos >= o->ui4_file_size && o->pt_last_page != nullptr) {
            Page *p = o->pt_last_page;
            p->ui4_len = o->ui4_scan_pos - p->ui4_offset;
            if (p->ui4_len > o->ui4_longest_page) o->ui4_longest_page = p->ui4_len;
            if (o->ui2_pages_counted.load() == 1) o->ui2_pages_published.store(1);
        }
        o->page_lock.unlock();
        announce(s, h, nfy, tag);
        if (o->b_stopped_in_callback) {
            o->b_cancelled = 1;
            return TXTR_OK;
        }
        chunk_fence(h, o->ui4_scan_pos);
        if (layout_rc == kLayoutLimit) break;
        ops().pause(kPauseMs);
    }
    {
        Held<PageLock> pages(o->page_lock);
        // A scan stopped by a limit ends its last page where it stopped.
        if (o->ui4_scan_pos < o->ui4_file_size && o->pt_last_page != nullptr) {
            Page *p = o->pt_last_page;
            p->ui4_len = o->ui4_scan_pos - p->ui4_offset;
            if (p->ui4_len > o->ui4_longest_page) o->ui4_longest_page = p->ui4_len;
        }
        o->ui2_pages_published.store(o->ui2_pages_counted.load());
        o->ui4_state.store(kScanned);
        o->b_finished.store(o->ui4_scan_pos >= o->ui4_file_size ? 1 : 0);
    }
    if (nfy != nullptr) nfy(h, tag, TXT_NFY_SCAN_END, o->ui2_pages_counted.load());
    if (kind == Kind::kDouble) {
        x_dbg_stmt("Scan cost %d ms", static_cast<int>(x_os_get_sys_tick() * x_os_get_sys_tick_period() - start_ms));
    }
    return TXTR_OK;
}

}  // namespace

bool scan_runs_here(const Obj *o) { return t_scanning == o; }

// The scan lock is held for the whole scan, its failure event included:
// once close or cancel got the lock, no callback of this scan follows. A
// close or cancel from the scan's own callbacks does not wait for it: the
// scan ends when that callback returns.
int32_t scan(HANDLE_T h, Obj *o, uint32_t limit, TXT_NFY_FCT_T nfy, void *tag) {
    Held<Lock> scan_held(o->scan_lock);
    // Closed since the request was taken: the close returned, or returns
    // without waiting for this scan, which calls nothing.
    if (o->b_closed.load()) return TXTR_OK;
    ScanningHere here(o);
    int32_t rc = scan_body(h, o, limit, nfy, tag);
    if (rc != TXTR_OK && rc != kLayoutLimit && nfy != nullptr && !o->b_closed.load()) {
        nfy(h, tag, TXT_NFY_SCAN_FAIL, static_cast<uint32_t>(rc));
    }
    return rc;
}

}  // namespace tvmw::txt
