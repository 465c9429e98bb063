// Pins of handles (os_internal.h): per-thread nodes of slots, and the scan
// of the thread that frees an object.
//
// Nodes are never freed: a thread that ends leaves its node for the next
// thread to take, so a scan may walk the list at any time without a lock.
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "os/os_internal.h"
#include "os/os_seams.h"
#include "util/thread_end.h"
#include "x_dbg.h"

namespace tvmw::os {

thread_local PinNode *tl_pin_node [[gnu::tls_model("initial-exec")]] = nullptr;
std::atomic<bool> g_pin_asym{false};

namespace {

// Without the barrier an object could be freed under a pinner; a pin beyond
// kPinSlots is a fault of the library.
constexpr uint32_t kAbortPinNoBarrier = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_HANDLE, 0x40);
constexpr uint32_t kAbortPinOverflow = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_HANDLE, 0x80);

// A few nodes without the heap, so that a thread's first pin needs no
// memory in the common case; more threads take nodes from the heap.
constexpr uint32_t kStaticNodes = 64;
PinNode g_static_nodes[kStaticNodes];
std::atomic<uint32_t> g_static_used{0};
std::atomic<PinNode *> g_pin_head{nullptr};
std::atomic<uint32_t> g_scan_barrier{0};

// Gives the calling thread's node back when the thread ends: through a key
// of the library's, not a C++ thread-local's destructor, since a host may
// still pin from a pthread key's destructor after those ran; the key's round
// that follows gives back the node such a late pin took (util/thread_end.h).
void pin_node_end(void *pv) {
    auto *n = static_cast<PinNode *>(pv);
    for (std::atomic<uint32_t> &s : n->slots) s.store(0, std::memory_order_relaxed);
    n->ui4_depth = 0;
    n->b_lent = false;
    if (tl_pin_node == n) tl_pin_node = nullptr;
    n->b_in_use.store(false, std::memory_order_release);
}

long membarrier(int i_cmd) { return syscall(__NR_membarrier, i_cmd, 0, 0); }

// In a forked child only the forking thread lives on: the others' pins go.
void after_fork_child() {
    for (PinNode *n = g_pin_head.load(std::memory_order_acquire); n != nullptr; n = n->pt_next) {
        if (n == tl_pin_node) continue;
        for (std::atomic<uint32_t> &s : n->slots) s.store(0, std::memory_order_relaxed);
        n->ui4_depth = 0;
        n->b_lent = false;
        n->b_in_use.store(false, std::memory_order_release);
    }
}

// Chooses once, before the first pin of any thread and the first scan,
// whether pinners may leave their fence to the scan's membarrier.
void choose_pin_mode() {
    static const bool b_asym = [] {
        (void)pthread_atfork(nullptr, nullptr, after_fork_child);  // fails only out of memory: pins stay
        bool b = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
                 membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
        g_pin_asym.store(b, std::memory_order_relaxed);
        return b;
    }();
    (void)b_asym;
}

PinNode *take_free_node() {
    for (PinNode *n = g_pin_head.load(std::memory_order_acquire); n != nullptr; n = n->pt_next) {
        bool b_expected = false;
        if (!n->b_in_use.load(std::memory_order_relaxed) &&
            n->b_in_use.compare_exchange_strong(b_expected, true, std::memory_order_acquire)) {
            return n;
        }
    }
    return nullptr;
}

PinNode *new_node() {
    uint32_t i = g_static_used.load(std::memory_order_relaxed);
    while (i < kStaticNodes) {
        if (g_static_used.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) return &g_static_nodes[i];
    }
    return new (std::nothrow) PinNode{};
}

}  // namespace

PinNode *pin_node_attach() {
    choose_pin_mode();
    PinNode *n = take_free_node();
    while (n == nullptr) {
        n = new_node();
        if (n != nullptr) {
            for (std::atomic<uint32_t> &s : n->slots) s.store(0, std::memory_order_relaxed);
            n->ui4_depth = 0;
            n->b_in_use.store(true, std::memory_order_relaxed);
            n->pt_next = g_pin_head.load(std::memory_order_relaxed);
            while (!g_pin_head.compare_exchange_weak(n->pt_next, n, std::memory_order_release,
                                                     std::memory_order_relaxed)) {}
            break;
        }
        // Out of memory: a node comes free when some thread ends.
        drv_poll_pause();
        n = take_free_node();
    }
    // Without the key (none could be made, or no memory for the thread's
    // value) nothing would give the node back at the thread's end: it is
    // lent for this pin only, and its last unpin gives it back. Every ending
    // thread keeping one for good would take a node each, and once memory
    // ran short a first pin would wait for a node that never comes free.
    static const util::ThreadEndKey s_end(pin_node_end);
    n->b_lent = seam::fails(seam::Fail::kPinKey) || !s_end.arm(n);
    tl_pin_node = n;
    return n;
}

void pin_node_give_back(PinNode *pt_node) {
    if (tl_pin_node == pt_node) tl_pin_node = nullptr;
    pt_node->b_lent = false;
    pt_node->b_in_use.store(false, std::memory_order_release);
}

#ifdef TVMW_TEST_SEAMS
uint32_t pin_nodes_in_use() {
    uint32_t n_used = 0;
    for (PinNode *n = g_pin_head.load(std::memory_order_acquire); n != nullptr; n = n->pt_next) {
        if (n->b_in_use.load(std::memory_order_acquire)) ++n_used;
    }
    return n_used;
}
#endif

void pin_overflow() { fatal("obj_pin", __LINE__, kAbortPinOverflow); }

bool pinned_elsewhere(HANDLE_T h) {
    choose_pin_mode();
    // The caller's own barrier (a read-modify-write of a word of its own is
    // a full barrier on the processors the library runs on), then every
    // pinner's: its own exchange, or the membarrier that stands in for it.
    g_scan_barrier.fetch_add(1, std::memory_order_seq_cst);
    if (g_pin_asym.load(std::memory_order_relaxed) && !membarrier_all()) fatal("obj_pin", __LINE__, kAbortPinNoBarrier);
    PinNode *mine = tl_pin_node;
    for (PinNode *n = g_pin_head.load(std::memory_order_acquire); n != nullptr; n = n->pt_next) {
        if (n == mine) continue;
        for (const std::atomic<uint32_t> &s : n->slots) {
            if (s.load(std::memory_order_acquire) == h) {
                seam::count(seam::Count::kPinBusy);
                return true;
            }
        }
    }
    return false;
}

bool membarrier_all() {
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
    // A forked child may have to register again; the global command needs
    // no registration.
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
        return true;
    }
    return membarrier(MEMBARRIER_CMD_GLOBAL) == 0;
}

void wait_unpinned(HANDLE_T h) {
    while (pinned_elsewhere(h)) x_os_drv_thread_delay(0);
}

}  // namespace tvmw::os
