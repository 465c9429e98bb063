// Bidirectional reordering of one paragraph: classes, runs, weak and neutral
// types, levels, mirroring and reversal. No explicit embeddings: the
// embedding controls class as L.
#include <cstring>
#include <mutex>

#include "x_dbg.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_wgl_bidi.h"

namespace {

// Takes one paragraph in logical order and rearranges the caller's work buffer into visual order.
// reorder_text drives it: it classes the text, groups equal classes into runs, has RunList resolve
// the classes into levels, then mirrors and reverses by level. Classes are read from the logical
// text alone, while the work buffer is only edited in place, so the caller must fill it with the
// same text beforehand. Runs come from a free list shared by the process, and reorder_text holds
// its semaphore only while taking runs or giving them back.
constexpr uint32_t kMaxLen = 65535;  // run positions are 16-bit
constexpr uint32_t kAbortCode = 0x2D00000;

struct BidiRun {
    uint32_t ui4_len;
    uint32_t ui4_class;
    uint8_t ui1_level;
    uint16_t ui2_pos;
    BidiRun *pt_prev;
    BidiRun *pt_next;
};

// The process-wide free list: the last node is handed out first.
std::once_flag g_once;
// Stays NULL_HANDLE for the life of the process if the one creation attempt fails, because
// call_once does not run again after a normal return; reorder_text then answers 0 and leaves the
// work buffer alone.
HANDLE_T g_free_sema = NULL_HANDLE;
BidiRun *g_free_first = nullptr;
BidiRun *g_free_last = nullptr;

void make_sema() {
    std::call_once(g_once, [] {
        HANDLE_T h = NULL_HANDLE;
        if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) == OSR_OK) g_free_sema = h;
    });
}

[[noreturn]] void fail(uint32_t ui4_line) {
    (void)x_dbg_stmt("%s: ", "arabic");  // the abort below restarts the set
    x_dbg_abort(ui4_line, kAbortCode);
}

void lock_list() {
    if (x_sema_lock(g_free_sema, X_SEMA_OPTION_WAIT) != OSR_OK) fail(29);
}

void unlock_list() {
    if (x_sema_unlock(g_free_sema) != OSR_OK) fail(41);
}

// A chain of runs held by one call: taken from the free list in one go and
// handed back in one go.
struct Chain {
    BidiRun *pt_first = nullptr;
    BidiRun *pt_last = nullptr;
    // Overwrites both links of r, so a caller walking another chain must read r's pt_next before
    // pushing it.
    void push(BidiRun *r) {
        r->pt_next = nullptr;
        r->pt_prev = pt_last;
        if (pt_last != nullptr) {
            pt_last->pt_next = r;
        } else {
            pt_first = r;
        }
        pt_last = r;
    }
    BidiRun *pop() {
        BidiRun *r = pt_last;
        if (r == nullptr) return nullptr;
        pt_last = r->pt_prev;
        if (pt_last != nullptr) {
            pt_last->pt_next = nullptr;
        } else {
            pt_first = nullptr;
        }
        return r;
    }
};

// Takes n runs into c; false (nothing kept) when the heap runs out.
bool take_runs(Chain &c, uint32_t n) {
    lock_list();
    Chain list{g_free_first, g_free_last};
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        BidiRun *r = list.pop();
        // The heap is asked only once the list is empty, and runs return to the list rather than
        // the heap, so the pool grows to the peak demand. With 3 runs listed and n = 5, three are
        // popped and two allocated.
        if (r == nullptr) r = static_cast<BidiRun *>(x_mem_alloc(sizeof(BidiRun)));
        if (r == nullptr) {
            ok = false;
            break;
        }
        c.push(r);
    }
    if (!ok) {
        while (BidiRun *r = c.pop()) list.push(r);
    }
    g_free_first = list.pt_first;
    g_free_last = list.pt_last;
    unlock_list();
    return ok;
}

// Hands the runs from first on (a null-ended chain) back to the free list.
void give_runs(BidiRun *first) {
    lock_list();
    Chain list{g_free_first, g_free_last};
    while (first != nullptr) {
        BidiRun *next = first->pt_next;
        list.push(first);
        first = next;
    }
    g_free_first = list.pt_first;
    g_free_last = list.pt_last;
    unlock_list();
}

bool is_strong_r(uint32_t c) { return c == BIDI_R || c == BIDI_EN || c == BIDI_AN; }
bool is_neutral(uint32_t c) { return c >= BIDI_B && c <= BIDI_ON; }
bool is_end(const BidiRun *r) { return r->ui4_class >= BIDI_SOT; }

// The run list of a paragraph, between its start- and end-of-text runs.
class RunList {
public:
    RunList(BidiRun *sot, BidiRun *eot, uint8_t base) : sot_(sot), eot_(eot), base_(base) {}

    // Joins neighbours of equal class (or level) into the first.
    template <typename Same>
    void merge(Same same, BidiRun *&spare) {
        for (BidiRun *r = sot_->pt_next; r != eot_; r = r->pt_next) {
            // The first run keeps its position and grows, which is right only because neighbours
            // cover adjacent text: position 0 length 2 and position 2 length 3 become position 0
            // length 5.
            while (r->pt_next != eot_ && same(r, r->pt_next)) {
                BidiRun *b = r->pt_next;
                r->ui4_len += b->ui4_len;
                r->pt_next = b->pt_next;
                b->pt_next->pt_prev = r;
                // b is unlinked by now, so its pt_next can carry the spare chain. Its pt_prev is
                // left stale, which give_runs tolerates because it follows pt_next alone.
                b->pt_next = spare;
                spare = b;
            }
        }
    }
    void merge_class(BidiRun *&spare) {
        merge([](const BidiRun *a, const BidiRun *b) { return a->ui4_class == b->ui4_class; }, spare);
    }
    void merge_level(BidiRun *&spare) {
        merge([](const BidiRun *a, const BidiRun *b) { return a->ui1_level == b->ui1_level; }, spare);
    }

    uint32_t sos() const { return (base_ & 1) ? BIDI_R : BIDI_L; }

    template <typename F>
    void each(F f) {
        for (BidiRun *r = sot_->pt_next; r != eot_; r = r->pt_next) f(r);
    }

    // Settles the rules that need AL kept apart from R. An NSM run takes the class of the run
    // before it, then an EN whose nearest strong run before it is AL turns into AN: AL EN becomes
    // AL AN, while R EN stays. AL itself becomes R only in weak_pass2.
    void weak_pass1() {
        each([&](BidiRun *r) {
            if (r->ui4_class == BIDI_NSM) r->ui4_class = is_end(r->pt_prev) ? sos() : r->pt_prev->ui4_class;
        });
        uint32_t strong = sos();
        each([&](BidiRun *r) {
            uint32_t c = r->ui4_class;
            if (c == BIDI_L || c == BIDI_R || c == BIDI_AL) {
                strong = c;
            } else if (c == BIDI_EN && strong == BIDI_AL) {
                r->ui4_class = BIDI_AN;
            }
        });
    }

    // Each rule over all runs before the next rule.
    void weak_pass2() {
        each([](BidiRun *r) {
            if (r->ui4_class == BIDI_AL) r->ui4_class = BIDI_R;
        });
        each([](BidiRun *r) {
            uint32_t c = r->ui4_class;
            // Only a single separator joins two numbers: EN CS EN becomes three EN runs, while two
            // CS in a row form a run of length 2 and are left to become ON. The sentinels keep
            // pt_prev and pt_next valid at both edges.
            if ((c != BIDI_ES && c != BIDI_CS) || r->ui4_len != 1) return;
            uint32_t p = r->pt_prev->ui4_class;
            uint32_t n = r->pt_next->ui4_class;
            if (p == BIDI_EN && n == BIDI_EN) {
                r->ui4_class = BIDI_EN;
            } else if (c == BIDI_CS && p == BIDI_AN && n == BIDI_AN) {
                r->ui4_class = BIDI_AN;
            }
        });
        each([](BidiRun *r) {
            if (r->ui4_class == BIDI_ET && (r->pt_prev->ui4_class == BIDI_EN || r->pt_next->ui4_class == BIDI_EN)) {
                r->ui4_class = BIDI_EN;
            }
        });
        // An ET run that touches EN only through another ET run cannot
        // occur: equal neighbours were merged.
        each([](BidiRun *r) {
            uint32_t c = r->ui4_class;
            if (c == BIDI_ES || c == BIDI_ET || c == BIDI_CS) r->ui4_class = BIDI_ON;
        });
        uint32_t strong = sos();
        each([&](BidiRun *r) {
            uint32_t c = r->ui4_class;
            if (c == BIDI_L || c == BIDI_R) {
                strong = c;
            } else if (c == BIDI_EN && strong == BIDI_L) {
                r->ui4_class = BIDI_L;
            }
        });
    }

    // Direction of the strong run next to a neutral sequence (skipping BN).
    uint32_t side(const BidiRun *r, bool b_back) const {
        while (!is_end(r) && r->ui4_class == BIDI_BN) r = b_back ? r->pt_prev : r->pt_next;
        if (is_end(r)) return sos();
        if (r->ui4_class == BIDI_L) return BIDI_L;
        if (is_strong_r(r->ui4_class)) return BIDI_R;
        return BIDI_ON;  // not strong: the sequence takes the embedding direction
    }

    // Neighbouring neutral runs resolve as one, against the nearest strong
    // runs on both sides.
    void neutrals(int8_t i1_para) {
        BidiRun *r = sot_->pt_next;
        while (r != eot_) {
            if (!is_neutral(r->ui4_class)) {
                r = r->pt_next;
                continue;
            }
            BidiRun *last = r;
            while (last->pt_next != eot_ && is_neutral(last->pt_next->ui4_class)) last = last->pt_next;
            uint32_t before = side(r->pt_prev, true);
            uint32_t after = side(last->pt_next, false);
            uint32_t to = BIDI_ON;
            // R ON R turns the middle run into R. With R ON L the sides differ and the paragraph
            // direction decides; if that is undecided the run stays neutral and levels() gives it
            // the base level.
            if (before == after && before != BIDI_ON) {
                to = before;
            } else if (i1_para == BIDI_PARA_L) {
                to = BIDI_L;
            } else if (i1_para == BIDI_PARA_R) {
                to = BIDI_R;
            }
            BidiRun *end = last->pt_next;
            if (to != BIDI_ON) {
                for (BidiRun *n = r; n != end; n = n->pt_next) n->ui4_class = to;
            }
            r = end;
        }
    }

    // Maps the resolved classes to levels and answers the highest. On base 0, R gets 1 and numbers
    // get 2; on base 1, L and numbers get 2; whatever is left gets the base. As the base is 0 or
    // 1, the result is never above 2.
    uint8_t levels() {
        uint8_t top = base_;
        each([&](BidiRun *r) {
            uint32_t c = r->ui4_class;
            uint8_t l = base_;
            if ((base_ & 1) == 0) {
                if (c == BIDI_R) {
                    l = base_ + 1;
                } else if (c == BIDI_AN || c == BIDI_EN) {
                    l = base_ + 2;
                }
            } else if (c == BIDI_L || c == BIDI_EN || c == BIDI_AN) {
                l = base_ + 1;
            }
            r->ui1_level = l;
            if (l > top) top = l;
        });
        return top;
    }

private:
    BidiRun *sot_;
    BidiRun *eot_;
    uint8_t base_;
};

void reverse(UTF16_T *w, uint32_t n) {
    // j is one past the end of the part still to swap, so lengths 0 and 1 stop at once without
    // underflow; for n = 3 only the outer pair is swapped.
    for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
        UTF16_T t = w[i];
        w[i] = w[j - 1];
        w[j - 1] = t;
    }
}

uint8_t base_level(const uint8_t *cls, uint32_t n, uint8_t *pui1_dir, int8_t *pi1_para) {
    uint8_t base = 0;
    if (pui1_dir[BIDI_DIR_AUTO] != 0) {
        if (*pi1_para != BIDI_PARA_UNDECIDED) {
            base = 1;
            *pi1_para = BIDI_PARA_R;
        } else {
            // The first L, R or AL decides. A paragraph with none of them keeps base 0 and stays
            // undecided, which neutrals() also sees.
            for (uint32_t i = 0; i < n; ++i) {
                if (cls[i] == BIDI_R || cls[i] == BIDI_AL) {
                    base = 1;
                    *pi1_para = BIDI_PARA_R;
                    break;
                }
                if (cls[i] == BIDI_L) {
                    *pi1_para = BIDI_PARA_L;
                    break;
                }
            }
        }
    } else {
        base = pui1_dir[BIDI_DIR_BASE] != 0 ? 1 : 0;
        *pi1_para = base != 0 ? BIDI_PARA_R : BIDI_PARA_L;
    }
    pui1_dir[BIDI_DIR_BASE] = base;
    return base;
}

}  // namespace

extern "C" {

TVMW_API int32_t wgl_bidi_get_class(UTF16_T c) {
    if (c < 0x100) return Bidi_Type_Block0000[c];
    if (c >= 0x600 && c <= 0x6FF) return Bidi_Type_Block0600[c & 0xFF];
    if (c >= 0x74A && c <= 0x77F) return Bidi_Type_Block0750[c % 48];
    // Must come before the wider range below, which contains these code points and would class
    // them AL.
    if (c >= 0xFD3E && c <= 0xFD4F) return BIDI_ON;
    if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC)) return BIDI_AL;
    return BIDI_L;
}

// Binary search over [lo, hi), so Bidi_Mirroring_Char has to stay sorted by ui2_char. Answers 1
// with the partner, or 0 leaving *pui2_mirror alone; a null pointer asks only whether a partner
// exists.
TVMW_API int32_t get_mirror_char(UTF16_T c, uint16_t *pui2_mirror) {
    uint32_t lo = 0, hi = sizeof(Bidi_Mirroring_Char) / sizeof(Bidi_Mirroring_Char[0]);
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint16_t k = Bidi_Mirroring_Char[mid].ui2_char;
        if (k == c) {
            if (pui2_mirror != nullptr) *pui2_mirror = Bidi_Mirroring_Char[mid].ui2_mirror;
            return 1;
        }
        if (k < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return 0;
}

TVMW_API int32_t free_list_lock(void) {
    make_sema();
    lock_list();
    return 0;
}

TVMW_API int32_t free_list_unlock(void) {
    make_sema();
    unlock_list();
    return 0;
}

TVMW_API int32_t reorder_text(const UTF16_T *w2s_logical, uint32_t ui4_len, uint8_t *pui1_dir, UTF16_T *w2s_work,
                              int8_t *pi1_para_dir) {
    if (w2s_logical == nullptr || pui1_dir == nullptr || w2s_work == nullptr || pi1_para_dir == nullptr) return -1;
    if (ui4_len > kMaxLen) return -1;
    const uint32_t n = ui4_len;
    uint8_t *cls = static_cast<uint8_t *>(x_mem_alloc(n == 0 ? 1 : n));
    if (cls == nullptr) return 0;  // the work buffer stays as it was
    uint32_t groups = 0;
    bool weak = false, neutral = false;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t c = wgl_bidi_get_class(w2s_logical[i]);
        cls[i] = static_cast<uint8_t>(c);
        // This count sizes the chain, so its test must match the one that starts a run below;
        // otherwise the walk would run past the runs taken.
        if (i == 0 || cls[i] != cls[i - 1]) ++groups;
        if (c >= BIDI_PDF && c <= BIDI_BN) weak = true;
        if (c >= BIDI_B && c <= BIDI_ON) neutral = true;
    }
    // Writes the caller's direction values at once, so they are updated even when a later
    // allocation fails.
    const uint8_t base = base_level(cls, n, pui1_dir, pi1_para_dir);

    make_sema();
    if (g_free_sema == NULL_HANDLE) {
        x_mem_free(cls);
        return 0;
    }
    Chain c;
    if (!take_runs(c, groups + 2)) {
        x_mem_free(cls);
        return 0;
    }
    // The chain in order: start of text, one run per group, end of text.
    BidiRun *sot = c.pt_first;
    BidiRun *eot = c.pt_last;
    *sot = BidiRun{0, BIDI_SOT, base, 0, nullptr, sot->pt_next};
    BidiRun *r = sot;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == 0 || cls[i] != cls[i - 1]) {
            r = r->pt_next;
            r->ui4_len = 0;
            r->ui4_class = cls[i];
            r->ui1_level = base;
            r->ui2_pos = static_cast<uint16_t>(i);
        }
        ++r->ui4_len;
    }
    x_mem_free(cls);
    *eot = BidiRun{0, BIDI_EOT, static_cast<uint8_t>(base + 1), static_cast<uint16_t>(n), eot->pt_prev, nullptr};

    RunList runs(sot, eot, base);
    BidiRun *spare = nullptr;
    if (weak) {
        runs.weak_pass1();
        runs.merge_class(spare);
        runs.weak_pass2();
    } else {
        // levels() has no case for AL, so without this step AL text would get the base level.
        runs.each([](BidiRun *x) {
            if (x->ui4_class == BIDI_AL) x->ui4_class = BIDI_R;
        });
    }
    runs.merge_class(spare);
    // The weak rules turn separators and terminators into ON: those are
    // resolved as neutrals too.
    if (neutral || weak) {
        runs.neutrals(*pi1_para_dir);
        runs.merge_class(spare);
    }
    uint8_t top = runs.levels();

    // Mirroring comes first, while each run still covers just the characters of its own level; the
    // merges and reversals below mix them.
    runs.each([&](BidiRun *x) {
        if ((x->ui1_level & 1) == 0) return;
        for (uint32_t i = x->ui2_pos; i < x->ui2_pos + x->ui4_len; ++i) {
            uint16_t m = 0;
            if (get_mirror_char(w2s_work[i], &m) != 0) w2s_work[i] = m;
        }
    });
    runs.merge_level(spare);
    // Works from the highest level down. Each reversed run drops one level and joins its
    // neighbours there, so the next round turns them over together. With base 1, AB as R and 12 as
    // EN, AB12 becomes AB21 at level 2 and 12BA at level 1: the digits keep their reading order
    // and the letters are reversed.
    for (uint8_t k = top; k >= 1; --k) {
        runs.each([&](BidiRun *x) {
            if (x->ui1_level != k) return;
            reverse(w2s_work + x->ui2_pos, x->ui4_len);
            x->ui1_level = static_cast<uint8_t>(k - 1);
        });
        runs.merge_level(spare);
    }

    // Runs merged away are hung after the end-of-text run, so the one call below returns all
    // groups + 2 of them.
    eot->pt_next = spare;
    give_runs(sot);
    return 0;
}

}  // extern "C"
