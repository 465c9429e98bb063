// Stand-in of the host's handle library, for the reference host and the tests.
//
// A handle is (generation << kIndexBits) | (slot index + 1). Each slot bumps
// its generation when its handle goes, and free slots are reused oldest
// first, so a stale handle reads as invalid long after its slot was reused.
//
// One mutex guards all state. It is never held while a free, aux, parse or
// auto-free callback runs: callbacks may call back into the library freely
// (free other handles, look up their own handle, link and delink).
//
// Resolving a handle to its type and object takes no lock: every slot
// publishes its generation, live flag, type and object in a pair of atomic
// words that the writers (under the mutex) update, and a reader checks the
// first word again after reading the object, as a sequence lock does. Each
// call of the library resolves a handle, so a lock there would serialise
// every thread that merely uses its objects.
#include "handle_host.h"
#include "x_handle.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kIndexBits = 18;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1u;
constexpr uint32_t kGenMask = (1u << (32u - kIndexBits)) - 1u;
constexpr uint32_t kMaxCapacity = kIndexMask;  // slot index + 1 must fit
constexpr uint32_t kDefaultCapacity = 16384;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// Auto-free tables: one per group, a table covers at most kAutofreeSpan types
// from its group's first type, and never reaches into the next registered
// group. Callers' tables must have an entry for every type of the group that
// handles are allocated with.
constexpr size_t kMaxAutofreeGroups = 32;
constexpr uint32_t kAutofreeSpan = 64;

struct Slot {
    uint32_t gen = 0;
    bool live = false;
    bool freeing = false;   // its free callback is running
    bool aux_head = false;  // made by handle_alloc_aux_link_head
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    void *tag = nullptr;
    HANDLE_FREE_FCT_T pf_free = nullptr;
    // Member of a HANDLE_LINK_T list (the head lives in the caller's memory).
    HANDLE_LINK_T *link = nullptr;
    HANDLE_T link_prev = NULL_HANDLE;
    HANDLE_T link_next = NULL_HANDLE;
    // Member of an auxiliary link.
    HANDLE_T aux_of = NULL_HANDLE;
    HANDLE_T aux_prev = NULL_HANDLE;
    HANDLE_T aux_next = NULL_HANDLE;
    // Auxiliary link head: its first member and callback (object is obj).
    HANDLE_T aux_first = NULL_HANDLE;
    HANDLE_AUX_FCT_T pf_aux = nullptr;
    uint32_t free_next = kNoSlot;
};

// What a lock-free reader sees of a slot: key = gen << 18 | ready << 17 |
// live << 16 | type (0 while the library is down), and the object.
struct Published {
    std::atomic<uint32_t> key;
    std::atomic<void *> obj;
};
constexpr uint32_t kReadyBit = 1u << 17;
constexpr uint32_t kLiveBit = 1u << 16;
static_assert(32u - kIndexBits == 14u, "the generation fills the key's top bits");

constexpr uint32_t pub_key(uint32_t gen, bool live, HANDLE_TYPE_T type) {
    return (gen << 18) | kReadyBit | (live ? kLiveBit : 0u) | type;
}

// Sized for the largest capacity once and never freed, so that a reader
// racing a re-initialisation (tests only) still reads mapped memory. The
// first g_pub_built entries are constructed; g_pub_used is the capacity in
// use (0 while the library is down).
Published *g_pub = nullptr;
uint32_t g_pub_built = 0;  // under the mutex
std::atomic<uint32_t> g_pub_used{0};

struct AutofreeGroup {
    HANDLE_TYPE_T group;
    const HANDLE_AUTOFREE_FCT_T *table;
};

struct Library {
    std::mutex mutex;
    bool ready = false;
    std::vector<Slot> slots;
    uint32_t free_head = kNoSlot;
    uint32_t free_tail = kNoSlot;
    uint32_t live = 0;
    // Starting generation of the slots; moves on at every init so that
    // handles of an earlier life of the library stay invalid.
    uint32_t epoch = 0;
    AutofreeGroup groups[kMaxAutofreeGroups] = {};
    size_t n_groups = 0;
};

// Never destroyed: detached threads of the library may still free or look up
// handles while the process runs its exit handlers. Made at its first use: a
// host's static constructor may start the library before this file's static
// objects are made.
Library &lib() {
    static Library *const pt_lib = new Library;
    return *pt_lib;
}

using Guard = std::lock_guard<std::mutex>;

HANDLE_T make_handle(uint32_t index, uint32_t gen) { return static_cast<HANDLE_T>((gen << kIndexBits) | (index + 1u)); }

// The live slot of h, or nullptr. Caller holds the mutex.
Slot *find(HANDLE_T h) {
    if (!lib().ready || h == NULL_HANDLE) return nullptr;
    uint32_t index = (h & kIndexMask) - 1u;
    if (index >= lib().slots.size()) return nullptr;
    Slot &s = lib().slots[index];
    if (!s.live || s.gen != (h >> kIndexBits)) return nullptr;
    return &s;
}

// Runs op on h's live slot under the mutex and answers its result, or
// HR_NOT_INIT / HR_INV_HANDLE.
template <typename Op>
int32_t with_slot(HANDLE_T h, Op &&op) {
    Guard guard(lib().mutex);
    if (!lib().ready) return HR_NOT_INIT;
    Slot *s = find(h);
    return s != nullptr ? op(*s) : HR_INV_HANDLE;
}

// Reuse-at-once mode (hosts whose handle library hands a freed value out
// again at once): the generation stays and the slot is taken next.
std::atomic<bool> g_reuse_at_once{false};

// The mode a start of the library sets: reuse at once when the environment's
// TVMW_HANDLE_REUSE_AT_ONCE is 1 (one step of the test run runs every test on
// such a library), values that rotate otherwise.
bool reuse_at_once_from_environment() {
    const char *ps = std::getenv("TVMW_HANDLE_REUSE_AT_ONCE");
    return ps != nullptr && ps[0] == '1' && ps[1] == '\0';
}

void release_slot(uint32_t index) {
    Slot &s = lib().slots[index];
    const bool reuse = g_reuse_at_once.load(std::memory_order_relaxed);
    uint32_t gen = reuse ? s.gen : (s.gen + 1u) & kGenMask;
    // The key first: a reader that reads the cleared object then reads the
    // new key too, and refuses the handle. Released, so that a thread that
    // sees the handle gone also sees what its owner did before freeing it.
    g_pub[index].key.store(pub_key(gen, false, 0), std::memory_order_release);
    g_pub[index].obj.store(nullptr, std::memory_order_release);
    s = Slot{};
    s.gen = gen;
    s.free_next = kNoSlot;
    --lib().live;
    if (reuse) {
        s.free_next = lib().free_head;
        lib().free_head = index;
        if (lib().free_tail == kNoSlot) lib().free_tail = index;
        return;
    }
    if (lib().free_tail == kNoSlot) {
        lib().free_head = index;
    } else {
        lib().slots[lib().free_tail].free_next = index;
    }
    lib().free_tail = index;
}

void link_remove(Slot &s) {
    if (s.link == nullptr) return;
    if (Slot *prev = find(s.link_prev)) {
        prev->link_next = s.link_next;
    } else {
        s.link->h_first = s.link_next;
    }
    if (Slot *next = find(s.link_next)) next->link_prev = s.link_prev;
    s.link = nullptr;
    s.link_prev = s.link_next = NULL_HANDLE;
}

// Takes s off its auxiliary link; answers the callback to call (and its
// object) once the mutex is released.
HANDLE_AUX_FCT_T aux_remove(Slot &s, void **ppv_obj) {
    Slot *head = find(s.aux_of);
    HANDLE_AUX_FCT_T pf = nullptr;
    if (head != nullptr) {
        if (Slot *prev = find(s.aux_prev)) {
            prev->aux_next = s.aux_next;
        } else {
            head->aux_first = s.aux_next;
        }
        pf = head->pf_aux;
        *ppv_obj = head->obj;
    }
    if (Slot *next = find(s.aux_next)) next->aux_prev = s.aux_prev;
    s.aux_of = s.aux_prev = s.aux_next = NULL_HANDLE;
    return pf;
}

const HANDLE_AUTOFREE_FCT_T *autofree_entry(HANDLE_TYPE_T type) {
    const AutofreeGroup *best = nullptr;
    HANDLE_TYPE_T next_group = 0xFFFF;
    for (size_t i = 0; i < lib().n_groups; ++i) {
        const AutofreeGroup &g = lib().groups[i];
        if (g.group <= type && (best == nullptr || g.group > best->group)) best = &g;
    }
    if (best == nullptr) return nullptr;
    for (size_t i = 0; i < lib().n_groups; ++i) {
        const AutofreeGroup &g = lib().groups[i];
        if (g.group > best->group && g.group < next_group) next_group = g.group;
    }
    uint32_t offset = static_cast<uint32_t>(type - best->group);
    uint32_t span = static_cast<uint32_t>(next_group - best->group);
    if (span > kAutofreeSpan) span = kAutofreeSpan;
    if (offset >= span) return nullptr;
    return &best->table[offset];
}

// What a new handle records.
struct Record {
    HANDLE_TYPE_T type;
    void *obj;
    void *tag;
    HANDLE_FREE_FCT_T pf_free;
    bool aux_head;
    HANDLE_AUX_FCT_T pf_aux;
};

// Gives the oldest free slot to a new handle.
int32_t allocate(const Record &rec, HANDLE_T *ph_handle) {
    if (ph_handle == nullptr) return HR_INV_ARG;
    Guard guard(lib().mutex);
    if (!lib().ready) return HR_NOT_INIT;
    if (lib().free_head == kNoSlot) return HR_OUT_OF_HANDLES;
    uint32_t index = lib().free_head;
    Slot &s = lib().slots[index];
    lib().free_head = s.free_next;
    if (lib().free_head == kNoSlot) lib().free_tail = kNoSlot;
    s.live = true;
    s.free_next = kNoSlot;
    s.type = rec.type;
    s.obj = rec.obj;
    s.tag = rec.tag;
    s.pf_free = rec.pf_free;
    s.aux_head = rec.aux_head;
    s.pf_aux = rec.pf_aux;
    g_pub[index].obj.store(rec.obj, std::memory_order_relaxed);
    g_pub[index].key.store(pub_key(s.gen, true, rec.type), std::memory_order_release);
    ++lib().live;
    *ph_handle = make_handle(index, s.gen);
    return HR_OK;
}

// Type and object of a live handle without the mutex: HR_NOT_INIT before
// the library is ready, HR_INV_HANDLE for a handle that is not live (or went
// while it was read).
int32_t read_type_obj(HANDLE_T h, HANDLE_TYPE_T *pe_type, void **ppv_obj) {
    uint32_t used = g_pub_used.load(std::memory_order_acquire);
    if (used == 0) return HR_NOT_INIT;
    uint32_t index = (h & kIndexMask) - 1u;
    if (h == NULL_HANDLE || index >= used) return HR_INV_HANDLE;
    const Published &p = g_pub[index];
    uint32_t key = p.key.load(std::memory_order_acquire);
    if (key == 0) return HR_NOT_INIT;  // the library was taken down
    if ((key & kLiveBit) == 0 || (key >> 18) != (h >> kIndexBits)) return HR_INV_HANDLE;
    void *obj = p.obj.load(std::memory_order_acquire);
    if (p.key.load(std::memory_order_relaxed) != key) return HR_INV_HANDLE;
    *pe_type = static_cast<HANDLE_TYPE_T>(key & 0xFFFFu);
    *ppv_obj = obj;
    return HR_OK;
}

// A child made by fork() has only the forking thread, which holds the mutex
// only inside a handle call: a thread that held it at the fork is gone.
void after_fork_child() { new (&lib().mutex) std::mutex(); }
pthread_once_t g_fork_once = PTHREAD_ONCE_INIT;
void watch_fork() { (void)pthread_atfork(nullptr, nullptr, after_fork_child); }  // fails only without memory

}  // namespace

extern "C" {

void handle_lib_set_reuse_at_once(int32_t b_on) { g_reuse_at_once.store(b_on != 0, std::memory_order_relaxed); }

int32_t handle_lib_reuse_at_once(void) { return g_reuse_at_once.load(std::memory_order_relaxed) ? 1 : 0; }

int32_t handle_lib_init(uint32_t ui4_capacity) {
    if (ui4_capacity == 0) ui4_capacity = kDefaultCapacity;
    if (ui4_capacity > kMaxCapacity) return HR_INV_ARG;
    (void)pthread_once(&g_fork_once, watch_fork);  // answers 0 on Linux
    Guard guard(lib().mutex);
    if (lib().ready) return HR_INV_ARG;
    if (g_pub == nullptr) {
        g_pub = static_cast<Published *>(std::malloc(sizeof(Published) * kMaxCapacity));
        if (g_pub == nullptr) return HR_INV_ARG;
    }
    lib().epoch = (lib().epoch + 1u) & kGenMask;
    lib().slots.assign(ui4_capacity, Slot{});
    for (uint32_t i = 0; i < ui4_capacity; ++i) {
        lib().slots[i].gen = lib().epoch;
        lib().slots[i].free_next = (i + 1u < ui4_capacity) ? i + 1u : kNoSlot;
        if (i >= g_pub_built) new (&g_pub[i]) Published{};
        g_pub[i].key.store(pub_key(lib().epoch, false, 0), std::memory_order_relaxed);
        g_pub[i].obj.store(nullptr, std::memory_order_relaxed);
    }
    if (ui4_capacity > g_pub_built) g_pub_built = ui4_capacity;
    g_pub_used.store(ui4_capacity, std::memory_order_release);
    lib().free_head = 0;
    lib().free_tail = ui4_capacity - 1u;
    lib().live = 0;
    lib().n_groups = 0;
    lib().ready = true;
    g_reuse_at_once.store(reuse_at_once_from_environment(), std::memory_order_relaxed);
    return HR_OK;
}

void handle_lib_uninit(void) {
    Guard guard(lib().mutex);
    lib().ready = false;
    g_pub_used.store(0, std::memory_order_release);
    for (uint32_t i = 0; i < g_pub_built; ++i) g_pub[i].key.store(0, std::memory_order_release);
    lib().slots.clear();
    lib().slots.shrink_to_fit();
    lib().free_head = lib().free_tail = kNoSlot;
    lib().live = 0;
    lib().n_groups = 0;
}

uint32_t handle_lib_live_count(void) {
    Guard guard(lib().mutex);
    return lib().live;
}

int32_t handle_alloc(HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, HANDLE_FREE_FCT_T pf_free, HANDLE_T *ph_handle) {
    return allocate(Record{e_type, pv_obj, pv_tag, pf_free, false, nullptr}, ph_handle);
}

int32_t handle_free(HANDLE_T h_handle, uint8_t ui1_flag) {
    Slot seen;
    int32_t r = with_slot(h_handle, [&](Slot &s) {
        // A second free while the first one's callback runs (nested or from
        // another thread) must not run the callback twice.
        if (s.freeing) return HR_FREE_NOT_ALLOWED;
        s.freeing = true;
        seen = s;
        return HR_OK;
    });
    if (r != HR_OK) return r;
    HANDLE_FREE_FCT_T pf_free = seen.pf_free;
    HANDLE_TYPE_T type = seen.type;
    void *obj = seen.obj;
    void *tag = seen.tag;
    bool goes = true;
    if (pf_free != nullptr) goes = pf_free(h_handle, type, obj, tag, ui1_flag) == 1;

    HANDLE_AUX_FCT_T pf_aux = nullptr;
    void *aux_obj = nullptr;
    {
        Guard guard(lib().mutex);
        Slot *s = find(h_handle);
        if (s == nullptr) return HR_INV_HANDLE;  // the library was reset meanwhile
        s->freeing = false;
        if (!goes) return HR_FREE_NOT_ALLOWED;
        link_remove(*s);
        pf_aux = aux_remove(*s, &aux_obj);
        if (s->aux_head) {
            // Members of a head that goes simply leave the link; the head's
            // owner is going away and gets no call for them.
            HANDLE_T m = s->aux_first;
            while (Slot *member = find(m)) {
                m = member->aux_next;
                member->aux_of = member->aux_prev = member->aux_next = NULL_HANDLE;
            }
        }
        release_slot(static_cast<uint32_t>(s - lib().slots.data()));
    }
    if (pf_aux != nullptr) pf_aux(aux_obj, h_handle);
    return HR_OK;
}

int32_t handle_get_obj(HANDLE_T h_handle, void **ppv_obj) {
    if (ppv_obj == nullptr) return HR_INV_ARG;
    HANDLE_TYPE_T type;
    return read_type_obj(h_handle, &type, ppv_obj);
}

int32_t handle_get_type_obj_tag(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj, void **ppv_tag) {
    return with_slot(h_handle, [&](Slot &s) {
        if (pe_type != nullptr) *pe_type = s.type;
        if (ppv_obj != nullptr) *ppv_obj = s.obj;
        if (ppv_tag != nullptr) *ppv_tag = s.tag;
        return HR_OK;
    });
}

int32_t handle_get_type_obj(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj) {
    if (pe_type == nullptr || ppv_obj == nullptr) return HR_INV_ARG;
    return read_type_obj(h_handle, pe_type, ppv_obj);
}

int32_t handle_get_type_obj_no_prot(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj) {
    if (pe_type == nullptr || ppv_obj == nullptr) return HR_INV_ARG;
    return read_type_obj(h_handle, pe_type, ppv_obj);
}

int32_t handle_set_obj(HANDLE_T h_handle, void *pv_obj) {
    return with_slot(h_handle, [&](Slot &s) {
        s.obj = pv_obj;
        g_pub[&s - lib().slots.data()].obj.store(pv_obj, std::memory_order_release);
        return HR_OK;
    });
}

int32_t handle_link_init(HANDLE_LINK_T *pt_head) {
    if (pt_head == nullptr) return HR_INV_ARG;
    pt_head->h_first = NULL_HANDLE;
    return HR_OK;
}

int32_t handle_link(HANDLE_LINK_T *pt_head, HANDLE_T h_handle) {
    if (pt_head == nullptr) return HR_INV_ARG;
    return with_slot(h_handle, [&](Slot &s) {
        if (s.link == pt_head) return HR_OK;
        if (s.link != nullptr) return HR_INV_ARG;  // a handle sits on one list at a time
        s.link = pt_head;
        s.link_prev = NULL_HANDLE;
        s.link_next = pt_head->h_first;
        if (Slot *first = find(pt_head->h_first)) first->link_prev = h_handle;
        pt_head->h_first = h_handle;
        return HR_OK;
    });
}

int32_t handle_delink(HANDLE_LINK_T *pt_head, HANDLE_T h_handle) {
    if (pt_head == nullptr) return HR_INV_ARG;
    return with_slot(h_handle, [&](Slot &s) {
        if (s.link != pt_head) return HR_NOT_LINKED;
        link_remove(s);
        return HR_OK;
    });
}

BOOL_T handle_link_is_empty(const HANDLE_LINK_T *pt_head) {
    if (pt_head == nullptr) return TRUE;
    Guard guard(lib().mutex);
    return pt_head->h_first == NULL_HANDLE ? TRUE : FALSE;
}

int32_t handle_parse(HANDLE_LINK_T *pt_head, HANDLE_PARSE_FCT_T pf_parse, void *pv_parse_tag) {
    if (pt_head == nullptr || pf_parse == nullptr) return HR_INV_ARG;
    // The visitor may free or delink any handle of the list, so the walk goes
    // over a snapshot and skips every handle that left the list meanwhile.
    std::vector<HANDLE_T> members;
    {
        Guard guard(lib().mutex);
        if (!lib().ready) return HR_NOT_INIT;
        for (HANDLE_T h = pt_head->h_first; Slot *s = find(h); h = s->link_next) {
            if (s->link != pt_head || members.size() >= lib().slots.size()) break;
            members.push_back(h);
        }
    }
    for (HANDLE_T h : members) {
        HANDLE_TYPE_T type;
        void *obj;
        void *tag;
        {
            Guard guard(lib().mutex);
            Slot *s = find(h);
            if (s == nullptr || s->link != pt_head) continue;
            type = s->type;
            obj = s->obj;
            tag = s->tag;
        }
        if (pf_parse(h, type, obj, tag, pv_parse_tag) != 0) break;
    }
    return HR_OK;
}

int32_t handle_set_autofree_tbl(HANDLE_TYPE_T e_group, const HANDLE_AUTOFREE_FCT_T *apf_tbl) {
    if (apf_tbl == nullptr) return HR_INV_ARG;
    Guard guard(lib().mutex);
    if (!lib().ready) return HR_NOT_INIT;
    for (size_t i = 0; i < lib().n_groups; ++i) {
        if (lib().groups[i].group == e_group) {
            lib().groups[i].table = apf_tbl;
            return HR_OK;
        }
    }
    if (lib().n_groups == kMaxAutofreeGroups) return HR_OUT_OF_HANDLES;
    lib().groups[lib().n_groups++] = AutofreeGroup{e_group, apf_tbl};
    return HR_OK;
}

int32_t handle_autofree(HANDLE_T h_handle) {
    HANDLE_AUTOFREE_FCT_T pf = nullptr;
    HANDLE_TYPE_T type = 0;
    int32_t r = with_slot(h_handle, [&](Slot &s) {
        type = s.type;
        const HANDLE_AUTOFREE_FCT_T *entry = autofree_entry(type);
        if (entry == nullptr) return HR_INV_ARG;  // no group's table covers the type
        pf = *entry;
        return HR_OK;
    });
    if (r != HR_OK) return r;
    return pf != nullptr ? pf(h_handle, type) : HR_OK;
}

int32_t handle_alloc_aux_link_head(void *pv_obj, HANDLE_AUX_FCT_T pf_aux, HANDLE_T *ph_aux_head) {
    return allocate(Record{HT_AUX_LINK_HEAD, pv_obj, nullptr, nullptr, true, pf_aux}, ph_aux_head);
}

int32_t handle_link_to_aux(HANDLE_T h_aux_head, HANDLE_T h_handle) {
    return with_slot(h_aux_head, [&](Slot &head) {
        Slot *s = find(h_handle);
        if (s == nullptr) return HR_INV_HANDLE;
        if (!head.aux_head || s == &head) return HR_INV_ARG;
        if (s->aux_of == h_aux_head) return HR_OK;
        if (s->aux_of != NULL_HANDLE) return HR_INV_ARG;  // tied to another environment
        s->aux_of = h_aux_head;
        s->aux_prev = NULL_HANDLE;
        s->aux_next = head.aux_first;
        if (Slot *first = find(head.aux_first)) first->aux_prev = h_handle;
        head.aux_first = h_handle;
        return HR_OK;
    });
}

int32_t handle_next_aux_linked(HANDLE_T h_handle, HANDLE_T *ph_next) {
    if (ph_next == nullptr) return HR_INV_ARG;
    return with_slot(h_handle, [&](Slot &s) {
        if (s.aux_head) {
            *ph_next = s.aux_first;
            return HR_OK;
        }
        *ph_next = s.aux_next;
        return s.aux_of != NULL_HANDLE ? HR_OK : HR_NOT_LINKED;
    });
}

int32_t handle_delink_from_aux(HANDLE_T h_handle) {
    HANDLE_AUX_FCT_T pf_aux = nullptr;
    void *aux_obj = nullptr;
    int32_t r = with_slot(h_handle, [&](Slot &s) {
        if (s.aux_of == NULL_HANDLE) return HR_NOT_LINKED;
        pf_aux = aux_remove(s, &aux_obj);
        return HR_OK;
    });
    if (pf_aux != nullptr) pf_aux(aux_obj, h_handle);
    return r;
}

int32_t x_handle_free(HANDLE_T h_handle) { return handle_free(h_handle, 0); }

BOOL_T x_handle_valid(HANDLE_T h_handle) {
    HANDLE_TYPE_T type;
    void *obj;
    return read_type_obj(h_handle, &type, &obj) == HR_OK ? TRUE : FALSE;
}

int32_t x_handle_get_type(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type) {
    if (pe_type == nullptr) return HR_INV_ARG;
    void *obj;
    return read_type_obj(h_handle, pe_type, &obj);
}

int32_t x_handle_get_tag(HANDLE_T h_handle, void **ppv_tag) {
    if (ppv_tag == nullptr) return HR_INV_ARG;
    return handle_get_type_obj_tag(h_handle, nullptr, nullptr, ppv_tag);
}

int32_t x_handle_set_tag(HANDLE_T h_handle, void *pv_tag) {
    return with_slot(h_handle, [&](Slot &s) {
        s.tag = pv_tag;
        return HR_OK;
    });
}

}  // extern "C"
