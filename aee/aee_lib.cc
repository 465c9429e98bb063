// Application execution environments: records behind handles of type 1536,
// their threads, the handles tied to them and their tracked heap blocks.
//
// Lifetime: a record lives until every thread of its environment has ended
// and the free callback of its handle has run. Code outside the environment
// reaches a record only through a handle and only under the list mutex; the
// free callback clears the handle's object under that mutex before the
// record goes, so a look-up never finds a record that is being freed.
#include <cstddef>
#include <atomic>
#include <cstring>

#include "aee/aee_internal.h"
#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_sema.h"
#include "x_thread.h"

// Block header of the tracked heap blocks.
struct alignas(alignof(std::max_align_t)) AeeTrackHdr {
    AeeTrackHdr *pt_next;
    AeeTrackHdr *pt_prev;
    AEE_T *pt_aee;  // nullptr: not tracked
};

struct _AEE_T {
    AEE_T *pt_next;  // the library's list
    HANDLE_T h_aee;
    HANDLE_T h_creator;  // environment that created it, 0 when none
    HANDLE_T h_aux;      // head of the handles tied to it
    HANDLE_T h_msg_q;
    HANDLE_T h_main_thread;
    uint32_t aui4_word[2];
    uint32_t aui4_word2[2];
    AEE_SEND_DATA_FCT_T pf_send_data;
    AeeTrackHdr *pt_mem;  // tracked blocks (critical section)
    AEE_RESOURCES_T t_res;
    uint32_t ui4_mem_avail;
    uint32_t aui4_cur[2];
    uint16_t ui2_cur_l0;
    uint16_t ui2_avail_handles;  // list mutex
    uint16_t ui2_cur_l3;
    uint16_t ui2_cur_l4;
    int32_t i4_live_threads;  // critical section
    bool b_ended;             // critical section; set when the last thread ended
    // Unique among the process's environments (never 0): a named handle
    // keeps it besides the environment's handle value, which may come back.
    uint32_t ui4_serial;
    char s_name[AEE_NAME_LEN + 1];
};

namespace tvmw::aee {
namespace {

using tvmw::os::CritSection;

constexpr char kFile[] = "aee";
constexpr uint32_t kMutexCode = ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_LOCK, 0x0000);
constexpr uint32_t kAutofreeCode = ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_STATE, 0x0001);
constexpr uint32_t kLockCode = ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_LOCK, 0x0001);
constexpr uint32_t kUnlockCode = ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_LOCK, 0x0002);
constexpr uint32_t kMaxResIndex = AEE_RES_CUR_L4;

HANDLE_T g_list_mutex = NULL_HANDLE;
AEE_T *g_list = nullptr;
uint16_t g_dbg_level = 0;

class ListLock {
public:
    ListLock() {
        if (x_sema_lock(g_list_mutex, X_SEMA_OPTION_WAIT) != OSR_OK) tvmw::os::fatal(kFile, __LINE__, kLockCode);
    }
    ~ListLock() {
        if (x_sema_unlock(g_list_mutex) != OSR_OK) tvmw::os::fatal(kFile, __LINE__, kUnlockCode);
    }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
};

bool name_matches(const AEE_T *pt_rec, const char *ps_name) {
    return std::strncmp(pt_rec->s_name, ps_name, AEE_NAME_LEN) == 0;
}

void list_remove(AEE_T *pt_rec) {
    for (AEE_T **pp = &g_list; *pp != nullptr; pp = &(*pp)->pt_next) {
        if (*pp == pt_rec) {
            *pp = pt_rec->pt_next;
            return;
        }
    }
}

bool in_list(const AEE_T *pt_rec) {
    for (AEE_T *r = g_list; r != nullptr; r = r->pt_next) {
        if (r == pt_rec) return true;
    }
    return false;
}

void raise_avail_handles(AEE_T *pt_rec) {
    if (pt_rec->ui2_avail_handles < pt_rec->t_res.ui2_handles) ++pt_rec->ui2_avail_handles;
}

// A handle left the environment's link: one more handle is available.
void aux_cb(void *pv_obj, HANDLE_T) {
    AEE_T *rec = static_cast<AEE_T *>(pv_obj);
    ListLock lock;
    if (in_list(rec)) raise_avail_handles(rec);
}

// Releases everything tied to the environment, then its record. A handle
// freed while threads of the environment still run stays (answer 0).
int32_t aee_free_cb(HANDLE_T h, HANDLE_TYPE_T, void *pv_obj, void *, uint8_t ui1_flag) {
    AEE_T *rec = static_cast<AEE_T *>(pv_obj);
    if (ui1_flag != 0 || rec == nullptr) return 0;
    {
        CritSection crit;
        if (!rec->b_ended) return 0;
    }
    {
        ListLock lock;
        list_remove(rec);
        handle_set_obj(h, nullptr);
    }
    // Always take the link's first member: a member may leave the link on
    // another thread meanwhile (an extra thread's handle goes when that
    // thread exits, after it was counted out), and following a departed
    // member's successor would end the walk early and leak the rest.
    HANDLE_T m = NULL_HANDLE;
    while (rec->h_aux != NULL_HANDLE && handle_next_aux_linked(rec->h_aux, &m) == HR_OK && m != NULL_HANDLE) {
        if (handle_delink_from_aux(m) != HR_OK) continue;  // it left by itself: read the first again
        (void)handle_autofree(m);                          // a type without a free in its table stays, untied
    }
    if (rec->h_aux != NULL_HANDLE) handle_free(rec->h_aux, 0);
    {
        ListLock lock;
        for (AEE_T *r = g_list; r != nullptr; r = r->pt_next) {
            if (rec->h_creator != NULL_HANDLE && r->h_aee == rec->h_creator) raise_avail_handles(r);
            if (r->h_creator == h) r->h_creator = NULL_HANDLE;
        }
    }
    {
        // Blocks still tracked stay valid for whoever holds them.
        CritSection crit;
        for (AeeTrackHdr *b = rec->pt_mem; b != nullptr; b = b->pt_next) b->pt_aee = nullptr;
        rec->pt_mem = nullptr;
    }
    x_mem_free(rec);
    return 1;
}

// Handles of type 1537 keep only the environment's handle (in their tag).
int32_t named_free_cb(HANDLE_T, HANDLE_TYPE_T, void *, void *, uint8_t) { return 1; }

int32_t autofree_nothing(HANDLE_T, HANDLE_TYPE_T) { return AEER_OK; }
int32_t autofree_named(HANDLE_T h, HANDLE_TYPE_T) { return handle_free(h, 0) == HR_OK ? 0 : -2; }

// Indexed by type - 1536; the handle library reads at most 64 entries.
const HANDLE_AUTOFREE_FCT_T kAutofree[64] = {autofree_nothing, autofree_named};

// What a thread of an environment starts with.
struct ThreadStart {
    AEE_T *pt_rec;
    HANDLE_T h_aee;
    AEE_MAIN_FCT_T pf_main;          // main thread
    AEE_THREAD_MAIN_FCT_T pf_entry;  // extra thread
    void *pv_arg;                    // the environment's copy
};

// Counts the end of a thread; the last one ends the environment.
void thread_end(AEE_T *pt_rec, HANDLE_T h_aee) {
    bool last;
    {
        CritSection crit;
        last = --pt_rec->i4_live_threads == 0;
        if (last) pt_rec->b_ended = true;
    }
    if (last) handle_free(h_aee, 0);
}

void main_body(void *pv) {
    ThreadStart ts;
    std::memcpy(&ts, pv, sizeof ts);
    if (x_thread_set_pvt(THREAD_PVT_KEY_AEE, nullptr, ts.pt_rec) == OSR_OK) ts.pf_main(ts.h_aee, ts.pv_arg);
    x_mem_free(ts.pv_arg);
    thread_end(ts.pt_rec, ts.h_aee);
}

void extra_body(void *pv) {
    ThreadStart ts;
    std::memcpy(&ts, pv, sizeof ts);
    if (x_thread_set_pvt(THREAD_PVT_KEY_AEE, nullptr, ts.pt_rec) == OSR_OK) ts.pf_entry(ts.pv_arg);
    x_mem_free(ts.pv_arg);
    thread_end(ts.pt_rec, ts.h_aee);
}

bool copy_arg(const void *pv_arg, uint32_t ui4_size, void **ppv_copy) {
    *ppv_copy = nullptr;
    if (ui4_size == 0) return true;
    *ppv_copy = x_mem_alloc(ui4_size);
    if (*ppv_copy == nullptr) return false;
    std::memcpy(*ppv_copy, pv_arg, ui4_size);
    return true;
}

// Resolves a handle of type 1536 or 1537 to its record; the caller holds the
// list mutex for as long as it uses the record.
int32_t resolve_locked(HANDLE_T h, AEE_T **ppt_rec) {
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    void *tag = nullptr;
    if (handle_get_type_obj_tag(h, &type, &obj, &tag) != HR_OK) return AEER_INV_HANDLE;
    uint32_t serial = 0;  // a named handle's: the environment it was made for
    if (type == HT_AEE_NAMED) {
        HANDLE_T h_aee = static_cast<HANDLE_T>(reinterpret_cast<uintptr_t>(tag));
        serial = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(obj));
        if (h_aee == NULL_HANDLE || handle_get_type_obj(h_aee, &type, &obj) != HR_OK) return AEER_INV_HANDLE;
    }
    if (type != HT_AEE || obj == nullptr) return AEER_INV_HANDLE;
    if (serial != 0 && static_cast<AEE_T *>(obj)->ui4_serial != serial) return AEER_INV_HANDLE;
    *ppt_rec = static_cast<AEE_T *>(obj);
    return AEER_OK;
}

// Unlinks a block from its environment; inside the critical section.
void untrack(AeeTrackHdr *b) {
    AEE_T *rec = b->pt_aee;
    if (rec == nullptr) return;
    if (b->pt_prev != nullptr) {
        b->pt_prev->pt_next = b->pt_next;
    } else {
        rec->pt_mem = b->pt_next;
    }
    if (b->pt_next != nullptr) b->pt_next->pt_prev = b->pt_prev;
    b->pt_aee = nullptr;
    b->pt_next = b->pt_prev = nullptr;
}
void track(AeeTrackHdr *b, AEE_T *rec) {
    b->pt_aee = rec;
    b->pt_prev = nullptr;
    b->pt_next = rec->pt_mem;
    if (rec->pt_mem != nullptr) rec->pt_mem->pt_prev = b;
    rec->pt_mem = b;
}

bool ready() { return g_list_mutex != NULL_HANDLE; }

// Runs fn on the record of a handle of type 1536 or 1537 under the list
// mutex; AEER_INV_HANDLE when there is none.
template <typename Fn>
int32_t with_record(HANDLE_T h, Fn fn) {
    if (!ready()) return AEER_INV_HANDLE;
    ListLock lock;
    AEE_T *rec;
    if (resolve_locked(h, &rec) != AEER_OK) return AEER_INV_HANDLE;
    return fn(rec);
}

}  // namespace

AEE_T *current_aee() {
    void *pv = nullptr;
    if (x_thread_get_pvt(THREAD_PVT_KEY_AEE, &pv) != OSR_OK) return nullptr;
    return static_cast<AEE_T *>(pv);
}

HANDLE_T current_aee_handle() {
    AEE_T *rec = current_aee();
    return rec != nullptr ? rec->h_aee : NULL_HANDLE;
}

void tie_to_current(HANDLE_T h) {
    AEE_T *rec = current_aee();
    if (rec != nullptr && h != NULL_HANDLE) handle_link_to_aux(rec->h_aux, h);
}

int32_t live_threads(HANDLE_T h_aee) {
    if (!ready()) return -1;
    ListLock lock;
    AEE_T *rec;
    if (resolve_locked(h_aee, &rec) != AEER_OK) return -1;
    CritSection crit;
    return rec->i4_live_threads;
}

}  // namespace tvmw::aee

using namespace tvmw::aee;

extern "C" {

int32_t aee_init(void) {
    if (ready()) return AEER_OK;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        tvmw::os::fatal(kFile, __LINE__, kMutexCode);
    }
    if (handle_set_autofree_tbl(HT_AEE_GROUP, kAutofree) != HR_OK) {
        tvmw::os::fatal(kFile, __LINE__, kAutofreeCode);
    }
    g_list_mutex = h;
    return AEER_OK;
}

int32_t aee_cli_init(void) { return AEER_OK; }
uint16_t aee_get_dbg_level(void) { return g_dbg_level; }
void aee_set_dbg_level(uint16_t ui2_level) { g_dbg_level = ui2_level; }

int32_t x_aee_create(AEE_DESC_T *pt_desc, const char *ps_name, HANDLE_T *ph_aee) {
    if (pt_desc == nullptr || ps_name == nullptr || ph_aee == nullptr || pt_desc->pf_main == nullptr ||
        pt_desc->t_res.ui2_threads == 0 || pt_desc->t_res.ui4_mem_size > pt_desc->t_res.ui4_mem_limit ||
        (pt_desc->ui4_arg_size != 0 && pt_desc->pv_arg == nullptr)) {
        return AEER_INV_ARG;
    }
    if (!ready()) return AEER_FAIL;
    pt_desc->t_res.ui4_mem_size = 0;
    AEE_T *rec = static_cast<AEE_T *>(x_mem_calloc(1, sizeof(AEE_T)));
    if (rec == nullptr) return AEER_OUT_OF_MEM;
    std::memcpy(rec->aui4_word, pt_desc->aui4_word, sizeof rec->aui4_word);
    std::memcpy(rec->aui4_word2, pt_desc->aui4_word2, sizeof rec->aui4_word2);
    rec->pf_send_data = pt_desc->pf_send_data;
    rec->t_res = pt_desc->t_res;
    rec->ui4_mem_avail = rec->t_res.ui4_mem_limit - rec->t_res.ui4_mem_size;
    rec->ui2_avail_handles = rec->t_res.ui2_handles;
    rec->i4_live_threads = 1;  // the main thread, counted before it starts
    std::strncpy(rec->s_name, ps_name, AEE_NAME_LEN);
    rec->h_creator = current_aee_handle();
    static std::atomic<uint32_t> last_serial{0};
    do {
        rec->ui4_serial = last_serial.fetch_add(1) + 1;
    } while (rec->ui4_serial == 0);

    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(HT_AEE, rec, nullptr, aee_free_cb, &h);
    if (hr != HR_OK) {
        x_mem_free(rec);
        return hr == HR_OUT_OF_HANDLES ? AEER_OUT_OF_HANDLES : AEER_FAIL;
    }
    rec->h_aee = h;
    // Until the main thread runs, a failure ends the environment here.
    auto fail = [&](int32_t i4_ret) {
        {
            ListLock lock;
            list_remove(rec);
        }
        {
            CritSection crit;
            rec->i4_live_threads = 0;
            rec->b_ended = true;
        }
        handle_free(h, 0);
        return i4_ret;
    };
    hr = handle_alloc_aux_link_head(rec, aux_cb, &rec->h_aux);
    if (hr != HR_OK) return fail(hr == HR_OUT_OF_HANDLES ? AEER_OUT_OF_HANDLES : AEER_FAIL);
    void *arg_copy;
    if (!copy_arg(pt_desc->pv_arg, pt_desc->ui4_arg_size, &arg_copy)) return fail(AEER_FAIL);
    {
        ListLock lock;
        rec->pt_next = g_list;
        g_list = rec;
    }
    ThreadStart ts{rec, h, pt_desc->pf_main, nullptr, arg_copy};
    // The thread may run and end the environment as soon as it exists: the
    // record is not touched after this call succeeds.
    int32_t r = x_thread_create(&rec->h_main_thread, rec->s_name, pt_desc->ui4_stack_size,
                                static_cast<uint8_t>(pt_desc->ui4_priority), main_body, sizeof ts, &ts);
    if (r != OSR_OK) {
        x_mem_free(arg_copy);
        return fail(r == OSR_NO_MEM ? AEER_OUT_OF_MEM : AEER_FAIL);
    }
    *ph_aee = h;
    return AEER_OK;
}

int32_t x_aee_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_priority,
                            AEE_THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg) {
    if (ph_thread == nullptr || ps_name == nullptr || pf_main == nullptr || (ui4_arg_size != 0 && pv_arg == nullptr)) {
        return AEER_INV_ARG;
    }
    AEE_T *rec = current_aee();
    if (rec == nullptr) return AEER_FAIL;
    void *arg_copy;
    if (!copy_arg(pv_arg, ui4_arg_size, &arg_copy)) return AEER_OUT_OF_MEM;
    // Counted before it starts: a thread that ends at once must not take
    // the environment with it while the caller still runs.
    {
        CritSection crit;
        ++rec->i4_live_threads;
    }
    ThreadStart ts{rec, rec->h_aee, nullptr, pf_main, arg_copy};
    int32_t r = x_thread_create(ph_thread, ps_name, ui4_stack_size, ui1_priority, extra_body, sizeof ts, &ts);
    if (r != OSR_OK) {
        x_mem_free(arg_copy);
        CritSection crit;
        --rec->i4_live_threads;  // the caller is one of them: never the last
        return r == OSR_NO_MEM ? AEER_OUT_OF_MEM : AEER_FAIL;
    }
    return AEER_OK;
}

int32_t x_aee_get_handle(const char *ps_name, HANDLE_T *ph_aee) {
    if (ps_name == nullptr) return AEER_INV_NAME;
    if (ph_aee == nullptr) return AEER_INV_ARG;
    if (!ready()) return AEER_FAIL;
    HANDLE_T h = NULL_HANDLE;
    int32_t hr = handle_alloc(HT_AEE_NAMED, nullptr, nullptr, named_free_cb, &h);
    if (hr != HR_OK) return hr == HR_OUT_OF_HANDLES ? AEER_OUT_OF_HANDLES : AEER_FAIL;
    HANDLE_T h_aee = NULL_HANDLE;
    uint32_t serial = 0;
    {
        ListLock lock;
        for (AEE_T *r = g_list; r != nullptr; r = r->pt_next) {
            if (name_matches(r, ps_name)) {
                h_aee = r->h_aee;
                serial = r->ui4_serial;
                break;
            }
        }
    }
    if (h_aee == NULL_HANDLE) {
        handle_free(h, 0);
        return AEER_FAIL;
    }
    // The environment's handle in the tag and its serial in the object
    // word: an environment made later on the same value is not this one.
    x_handle_set_tag(h, reinterpret_cast<void *>(static_cast<uintptr_t>(h_aee)));
    (void)handle_set_obj(h, reinterpret_cast<void *>(static_cast<uintptr_t>(serial)));
    *ph_aee = h;
    return AEER_OK;
}

int32_t x_aee_send_data(HANDLE_T h_aee, uintptr_t ui_data1, uintptr_t ui_data2, uintptr_t ui_data3) {
    AEE_SEND_DATA_FCT_T pf = nullptr;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = with_record(h_aee, [&](AEE_T *rec) {
        pf = rec->pf_send_data;
        h = rec->h_aee;
        return AEER_OK;
    });
    if (r != AEER_OK) return r;
    if (pf == nullptr) return AEER_FAIL;
    return pf(h, ui_data1, ui_data2, ui_data3);
}

int32_t x_aee_get_resource_info(HANDLE_T h_aee, uint32_t ui4_index, void *pv_out) {
    if (pv_out == nullptr || ui4_index > kMaxResIndex) return AEER_INV_ARG;
    if (!ready()) return AEER_INV_HANDLE;
    ListLock lock;
    AEE_T *rec;
    if (resolve_locked(h_aee, &rec) != AEER_OK) return AEER_INV_HANDLE;
    const AEE_RESOURCES_T &res = rec->t_res;
    auto put32 = [&](uint32_t v) { std::memcpy(pv_out, &v, sizeof v); };
    auto put16 = [&](uint16_t v) { std::memcpy(pv_out, &v, sizeof v); };
    auto put64 = [&](const uint32_t(&v)[2]) { std::memcpy(pv_out, v, sizeof v); };
    int32_t avail_threads;
    {
        CritSection crit;
        avail_threads = static_cast<int32_t>(res.ui2_threads) - rec->i4_live_threads;
    }
    switch (ui4_index) {
    case AEE_RES_MEM_SIZE: put32(res.ui4_mem_size); break;
    case AEE_RES_MEM_LIMIT: put32(res.ui4_mem_limit); break;
    case AEE_RES_LIMITS: put64(res.aui4_limit); break;
    case AEE_RES_L0: put16(res.ui2_l0); break;
    case AEE_RES_L1: put16(res.ui2_handles); break;
    case AEE_RES_L2: put16(res.ui2_threads); break;
    case AEE_RES_L3: put16(res.ui2_l3); break;
    case AEE_RES_L4: put16(res.ui2_l4); break;
    case AEE_RES_L5: put16(res.ui2_l5); break;
    case AEE_RES_LAST_LIMIT: put16(static_cast<uint16_t>(res.ui4_last_limit)); break;
    case AEE_RES_MEM_AVAIL: put32(rec->ui4_mem_avail); break;
    case AEE_RES_CUR_LIMITS: put64(rec->aui4_cur); break;
    case AEE_RES_CUR_L0: put16(rec->ui2_cur_l0); break;
    case AEE_RES_AVAIL_HANDLES: put16(rec->ui2_avail_handles); break;
    // Limits are not enforced: more threads than L2 report 0 available.
    case AEE_RES_AVAIL_THREADS: put16(static_cast<uint16_t>(avail_threads > 0 ? avail_threads : 0)); break;
    case AEE_RES_CUR_L3: put16(rec->ui2_cur_l3); break;
    default: put16(rec->ui2_cur_l4); break;
    }
    return AEER_OK;
}

int32_t c_aee_create(AEE_DESC_T *pt_desc, const char *ps_name, HANDLE_T *ph_aee) {
    int32_t r = x_aee_create(pt_desc, ps_name, ph_aee);
    if (r == AEER_OK) tie_to_current(*ph_aee);
    return r;
}

int32_t c_aee_thread_create(HANDLE_T *ph_thread, const char *ps_name, uint32_t ui4_stack_size, uint8_t ui1_priority,
                            AEE_THREAD_MAIN_FCT_T pf_main, uint32_t ui4_arg_size, const void *pv_arg) {
    int32_t r = x_aee_thread_create(ph_thread, ps_name, ui4_stack_size, ui1_priority, pf_main, ui4_arg_size, pv_arg);
    if (r == AEER_OK) tie_to_current(*ph_thread);
    return r;
}

int32_t c_aee_get_handle(const char *ps_name, HANDLE_T *ph_aee) {
    int32_t r = x_aee_get_handle(ps_name, ph_aee);
    if (r == AEER_OK) tie_to_current(*ph_aee);
    return r;
}

int32_t c_aee_send_data(HANDLE_T h_aee, uintptr_t ui_data1, uintptr_t ui_data2, uintptr_t ui_data3) {
    return x_aee_send_data(h_aee, ui_data1, ui_data2, ui_data3);
}

int32_t c_aee_get_resource_info(HANDLE_T h_aee, uint32_t ui4_index, void *pv_out) {
    return x_aee_get_resource_info(h_aee, ui4_index, pv_out);
}

const char *aee_get_name(void) {
    AEE_T *rec = current_aee();
    return rec != nullptr ? rec->s_name : nullptr;
}

int32_t aee_get_thread(HANDLE_T h_aee, HANDLE_T *ph_thread) {
    if (ph_thread == nullptr) return AEER_INV_ARG;
    return with_record(h_aee, [&](AEE_T *rec) {
        *ph_thread = rec->h_main_thread;
        return AEER_OK;
    });
}

int32_t aee_set_msg_queue(HANDLE_T h_aee, HANDLE_T h_msg_q) {
    return with_record(h_aee, [&](AEE_T *rec) {
        rec->h_msg_q = h_msg_q;
        return AEER_OK;
    });
}

int32_t aee_get_msg_queue(HANDLE_T h_aee, HANDLE_T *ph_msg_q) {
    if (ph_msg_q == nullptr) return AEER_INV_ARG;
    return with_record(h_aee, [&](AEE_T *rec) {
        *ph_msg_q = rec->h_msg_q;
        return AEER_OK;
    });
}

AEE_T *aee_find_by_name(const char *ps_name) {
    if (ps_name == nullptr || !ready()) return nullptr;
    ListLock lock;
    for (AEE_T *r = g_list; r != nullptr; r = r->pt_next) {
        if (name_matches(r, ps_name)) return r;
    }
    return nullptr;
}

int32_t aee_link_handle(HANDLE_T h_handle) {
    AEE_T *rec = current_aee();
    if (rec == nullptr) return AEER_FAIL;
    int32_t hr = handle_link_to_aux(rec->h_aux, h_handle);
    return hr == HR_OK ? AEER_OK : hr == HR_INV_HANDLE ? AEER_INV_HANDLE : AEER_FAIL;
}

int32_t aee_grab_handle_resource(HANDLE_T, uint16_t) { return AEER_OK; }
int32_t aee_grab_memory_resource(HANDLE_T, uint32_t) { return AEER_OK; }
int32_t aee_grab_resources(HANDLE_T, uint32_t, uint16_t) { return AEER_OK; }
int32_t aee_release_handle_resource(HANDLE_T, uint16_t) { return AEER_OK; }
int32_t aee_release_memory_resource(HANDLE_T, uint32_t) { return AEER_OK; }
int32_t aee_release_resources(HANDLE_T, uint32_t, uint16_t) { return AEER_OK; }

void *aee_mem_alloc_for_aee(size_t z_size) {
    if (z_size > SIZE_MAX - sizeof(AeeTrackHdr)) return nullptr;
    AeeTrackHdr *b = static_cast<AeeTrackHdr *>(x_mem_alloc(z_size + sizeof(AeeTrackHdr)));
    if (b == nullptr) return nullptr;
    *b = AeeTrackHdr{nullptr, nullptr, nullptr};
    AEE_T *rec = current_aee();
    if (rec != nullptr) {
        CritSection crit;
        track(b, rec);
    }
    return b + 1;
}

void aee_mem_free_for_aee(void *pv_mem) {
    if (pv_mem == nullptr) return;
    AeeTrackHdr *b = static_cast<AeeTrackHdr *>(pv_mem) - 1;
    {
        CritSection crit;
        untrack(b);
    }
    x_mem_free(b);
}

void *aee_mem_realloc_for_aee(void *pv_mem, size_t z_size) {
    if (pv_mem == nullptr) return aee_mem_alloc_for_aee(z_size);
    AEE_T *rec = current_aee();
    if (rec == nullptr || z_size > SIZE_MAX - sizeof(AeeTrackHdr)) return nullptr;
    AeeTrackHdr *b = static_cast<AeeTrackHdr *>(pv_mem) - 1;
    {
        CritSection crit;
        untrack(b);
    }
    AeeTrackHdr *nb = static_cast<AeeTrackHdr *>(x_mem_realloc(b, z_size + sizeof(AeeTrackHdr)));
    CritSection crit;
    if (nb == nullptr) {
        track(b, rec);
        return nullptr;
    }
    track(nb, rec);
    return nb + 1;
}

void aee_mem_free_all_allocated_pointers(void) {}

}  // extern "C"
