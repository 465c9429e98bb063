// Device manager: the device and registration lists, their handles, and
// the attach and detach notifications.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "storage/dm/dm_parse.h"
#include "storage/dm/dm_priv.h"
#include "util/never_destroyed.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_mem.h"

namespace tvmw::dm {
namespace {

thread_local bool t_in_callback = false;

// Marks the calling thread as running client callbacks for a scope.
class CallbackScope {
public:
    CallbackScope() : outer_(t_in_callback) { t_in_callback = true; }
    ~CallbackScope() { t_in_callback = outer_; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    bool outer_;
};

constexpr uint32_t kAbortBadType = (0x038u << 20) | (6u << 16) | 1u;

void copy_name(char *dst, size_t cap, const char *src) {
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The info record of a device for a callback; the port only for events.
void fill_info(const DM_DEV_REC_T *rec, bool b_port, DM_NFY_DEV_INFO_T *info) {
    std::memset(info, 0, sizeof *info);
    info->h_dev = rec->h_handle;
    info->h_dev_root = state().h_dev_dir;
    copy_name(info->s_name, sizeof info->s_name, rec->s_name);
    copy_name(info->s_dev_name, sizeof info->s_dev_name, rec->s_dev_name);
    copy_name(info->s_mnt_path, sizeof info->s_mnt_path, rec->s_mnt_path);
    uint8_t port = 0;
    if (b_port && rec->ps_phys_path != nullptr && usb_port_of(rec->ps_phys_path, &port)) info->ui1_usb_port = port;
}

void free_dev(DM_DEV_REC_T *rec) {
    x_mem_free(rec->ps_phys_path);
    x_mem_free(rec);
}

// A notification to give every registration that was there when it was
// queued, in the list's order (newest first, so by falling serial). A
// registration is counted as told before its callback runs: a callback that
// ends its thread is not called again, and the ones after it are called by
// whoever tells the notice on. Serials, not handles: a registration made
// meanwhile under a freed one's handle value is not told.
struct Notice {
    Notice *pt_next;
    uint32_t ui4_evt;
    DM_NFY_DEV_INFO_T t_info;
    HANDLE_T h_free;     // a removed device's handle, freed once it is told
    uint64_t ui8_top;    // the newest registration as it was queued
    uint64_t ui8_below;  // the registrations still to tell have a lower serial
};

// The registrations' callbacks running now (each registration's count), so
// that an unregistration waits for its own callback alone: no lock of the
// list is held while a client's callback runs, and a callback that blocks
// holds up no other client's registration or unregistration. Never
// destroyed: a callback may still run at the exit.
struct Telling {
    std::mutex m;
    std::condition_variable cv;
};

Telling &telling() {
    static util::NeverDestroyed<Telling> t;
    return *t;
}

// The next registration to tell n, held (its count raised) so that its
// unregistration waits for the callback; nullptr when all were told.
DM_NFY_REG_T *next_to_tell(Notice &n) {
    State &s = state();
    RwlGuard regs(s.h_reg_lock, false);
    if (!regs.ok()) return nullptr;
    for (DM_NFY_REG_T *r = s.pt_regs; r != nullptr; r = r->pt_next) {
        if (r->ui8_serial > n.ui8_top || r->ui8_serial >= n.ui8_below) continue;
        n.ui8_below = r->ui8_serial;
        std::lock_guard<std::mutex> g(telling().m);
        ++r->ui4_telling;
        return r;
    }
    return nullptr;
}

void tell(Notice &n) {
    CallbackScope scope;
    while (DM_NFY_REG_T *r = next_to_tell(n)) {
        // Let go of however the callback ends (one that ends its thread too).
        struct Told {
            DM_NFY_REG_T *r;
            ~Told() {
                Telling &t = telling();
                {
                    std::lock_guard<std::mutex> g(t.m);
                    --r->ui4_telling;
                }
                t.cv.notify_all();
            }
        } told{r};
        r->pf_nfy(n.ui4_evt, &n.t_info, r->pv_tag);
    }
}

uint64_t newest_registration() {
    RwlGuard regs(state().h_reg_lock, false);
    return regs.ok() ? state().ui8_last_serial : 0;
}

// The notices of the message "dm_cb_msg_thrd" is handling, oldest first,
// off the thread's stack: a successor tells what its predecessor left.
// The message thread's alone.
thread_local bool t_msg_thread = false;
struct Outbox {
    Notice *pt_first = nullptr;
    Notice *pt_last = nullptr;
};
Outbox g_outbox;

// Tells a notice on the calling thread now; a removed device's handle is
// freed however the telling ends (a callback that ends this thread too).
void tell_now(Notice &n) {
    struct FreeAfter {
        HANDLE_T h;
        ~FreeAfter() {
            if (h != NULL_HANDLE) (void)handle_free(h, 1);  // the manager's own handle: cannot be refused
        }
    } t_free{n.h_free};
    tell(n);
}

// Gives every registration the event about the device (described by info).
// A removed device's handle h_free is freed after the last callback. On the
// message thread the notice waits for the end of the message; without memory
// for it, or on another thread, it is told at once.
void announce(uint32_t ui4_evt, const DM_NFY_DEV_INFO_T &info, HANDLE_T h_free) {
    Notice local{nullptr, ui4_evt, info, h_free, newest_registration(), UINT64_MAX};
    auto *n = t_msg_thread ? static_cast<Notice *>(x_mem_alloc(sizeof(Notice))) : nullptr;
    if (n == nullptr) {
        tell_now(local);
        return;
    }
    *n = local;
    if (g_outbox.pt_last != nullptr) {
        g_outbox.pt_last->pt_next = n;
    } else {
        g_outbox.pt_first = n;
    }
    g_outbox.pt_last = n;
}

}  // namespace

void serve_messages() { t_msg_thread = true; }

void tell_queued() {
    while (Notice *n = g_outbox.pt_first) {
        tell(*n);
        g_outbox.pt_first = n->pt_next;
        if (g_outbox.pt_first == nullptr) g_outbox.pt_last = nullptr;
        if (n->h_free != NULL_HANDLE) (void)handle_free(n->h_free, 1);  // the manager's own: cannot be refused
        x_mem_free(n);
    }
}

State &state() {
    static State s;
    return s;
}

bool in_callback() { return t_in_callback; }

DM_DEV_REC_T *dev_of(HANDLE_T h_dev) {
    HANDLE_TYPE_T type = 0;
    void *obj = nullptr;
    if (h_dev == NULL_HANDLE || handle_get_type_obj(h_dev, &type, &obj) != HR_OK || type != HT_DM_DEV) return nullptr;
    // Only records still on the list count: a handle is freed after its unlink.
    for (DM_DEV_REC_T *r = state().pt_devs; r != nullptr; r = r->pt_next) {
        if (r == obj) return r;
    }
    return nullptr;
}

DM_DEV_REC_T *dev_by_name(const char *ps_name) {
    for (DM_DEV_REC_T *r = state().pt_devs; r != nullptr; r = r->pt_next) {
        if (std::strcmp(r->s_name, ps_name) == 0) return r;
    }
    return nullptr;
}

int32_t add_dev(const char *msg, size_t len, const char *ps_name, const char *ps_dev_name, const char *ps_mnt,
                uint32_t ui4_type, uint32_t ui4_status) {
    if (std::strlen(ps_name) >= DM_NAME_LEN || std::strlen(ps_dev_name) >= DM_NAME_LEN ||
        (ps_mnt != nullptr && std::strlen(ps_mnt) >= DM_NAME_LEN)) {
        return DMR_NOT_FOUND;
    }
    State &s = state();
    HANDLE_T h_new = NULL_HANDLE;
    bool b_mounted = false;
    {
        RwlGuard guard(s.h_dev_lock, true);
        if (!guard.ok()) return DMR_OS;
        if (dev_by_name(ps_name) != nullptr) return DMR_OK;
        auto *rec = static_cast<DM_DEV_REC_T *>(x_mem_calloc(1, sizeof(DM_DEV_REC_T)));
        if (rec == nullptr) return DMR_OUT_OF_MEM;
        rec->ui4_dev_type = ui4_type;
        rec->ui4_status = ui4_status;
        copy_name(rec->s_name, sizeof rec->s_name, ps_name);
        copy_name(rec->s_dev_name, sizeof rec->s_dev_name, ps_dev_name);
        if (ps_mnt != nullptr) copy_name(rec->s_mnt_path, sizeof rec->s_mnt_path, ps_mnt);
        rec->b_mounted = (ps_mnt != nullptr && ui4_status != DM_DEV_STATUS_UNMNT) ? 1 : 0;
        std::string phys;
        size_t first = msg != nullptr ? strnlen(msg, len) : 0;
        if (msg != nullptr && first < len && first < kMsgSize - 1 &&
            std::string(msg, first).find("add@/") != std::string::npos && uevent_var(msg, len, "PHYSDEVPATH=", &phys)) {
            rec->ps_phys_path = static_cast<char *>(x_mem_alloc(phys.size() + 1));
            if (rec->ps_phys_path == nullptr) {
                x_mem_free(rec);
                return DMR_OUT_OF_MEM;
            }
            std::memcpy(rec->ps_phys_path, phys.c_str(), phys.size() + 1);
        }
        if (handle_alloc(HT_DM_DEV, rec, nullptr, dm_handle_free_fct, &rec->h_handle) != HR_OK) {
            free_dev(rec);
            return DMR_HANDLE_FAIL;
        }
        rec->pt_next = s.pt_devs;
        if (s.pt_devs != nullptr) s.pt_devs->pt_prev = rec;
        s.pt_devs = rec;
        h_new = rec->h_handle;
        b_mounted = rec->b_mounted != 0;
    }
    if (b_mounted) nfy_all(DM_EVT_ATTACH, h_new);
    return DMR_OK;
}

int32_t remove_dev(const char *ps_name) {
    State &s = state();
    DM_DEV_REC_T *rec = nullptr;
    {
        RwlGuard guard(s.h_dev_lock, true);
        if (!guard.ok()) return DMR_OS;
        rec = dev_by_name(ps_name);
        if (rec == nullptr) return DMR_OK;
        if (rec->pt_prev != nullptr) rec->pt_prev->pt_next = rec->pt_next;
        if (rec->pt_next != nullptr) rec->pt_next->pt_prev = rec->pt_prev;
        if (s.pt_devs == rec) s.pt_devs = rec->pt_next;
        rec->pt_prev = rec->pt_next = nullptr;
    }
    // The free callback releases the record; should the handle library
    // refuse, the record is left rather than risk freeing it twice. Freed
    // once the detach is told (off the list now, so the callbacks get it
    // from the notice).
    if (!rec->b_mounted) {
        (void)handle_free(rec->h_handle, 1);  // see above
        return DMR_OK;
    }
    DM_NFY_DEV_INFO_T info;
    fill_info(rec, true, &info);
    announce(DM_EVT_DETACH, info, rec->h_handle);
    return DMR_OK;
}

void nfy_all(uint32_t ui4_evt, HANDLE_T h_dev) {
    State &s = state();
    DM_NFY_DEV_INFO_T info;
    {
        RwlGuard guard(s.h_dev_lock, false);
        DM_DEV_REC_T *rec = guard.ok() ? dev_of(h_dev) : nullptr;
        if (rec == nullptr) return;
        fill_info(rec, ui4_evt == DM_EVT_ATTACH || ui4_evt == DM_EVT_DETACH, &info);
    }
    announce(ui4_evt, info, NULL_HANDLE);
}

}  // namespace tvmw::dm

using namespace tvmw::dm;

extern "C" int32_t dm_reg_nfy_fct(uint32_t ui4_class, DM_NFY_FCT_T pf_nfy, DM_NFY_FILTER_T *pt_filter, void *pv_tag,
                                  HANDLE_T *ph_nfy) {
    State &s = state();
    if (!s.b_init.load()) return DMR_NOT_INIT;
    if (pf_nfy == nullptr || pt_filter == nullptr || ph_nfy == nullptr) return DMR_INV_ARG;
    if (pt_filter->ui4_num_pairs != 0 && pt_filter->pt_pairs == nullptr) return DMR_INV_ARG;
    if (in_callback()) return DMR_OS;
    {
        RwlGuard guard(s.h_reg_lock, true);
        if (!guard.ok()) return DMR_OS;
        auto *reg = static_cast<DM_NFY_REG_T *>(x_mem_calloc(1, sizeof(DM_NFY_REG_T)));
        if (reg == nullptr) return DMR_OUT_OF_MEM;
        uint32_t n = pt_filter->ui4_num_pairs;
        if (n != 0) {
            if (static_cast<uint64_t>(n) * sizeof(DM_DEV_FILTER_T) > SIZE_MAX / 2) {
                x_mem_free(reg);
                return DMR_OUT_OF_MEM;
            }
            reg->pt_pairs = static_cast<DM_DEV_FILTER_T *>(x_mem_alloc(n * sizeof(DM_DEV_FILTER_T)));
            if (reg->pt_pairs == nullptr) {
                x_mem_free(reg);
                return DMR_OUT_OF_MEM;
            }
            std::memcpy(reg->pt_pairs, pt_filter->pt_pairs, n * sizeof(DM_DEV_FILTER_T));
        }
        reg->ui4_num_pairs = n;
        reg->ui4_class = ui4_class;
        reg->pv_tag = pv_tag;
        reg->pf_nfy = pf_nfy;
        reg->ui8_serial = s.ui8_last_serial + 1;
        if (handle_alloc(HT_DM_NFY, reg, nullptr, dm_handle_free_fct, &reg->h_handle) != HR_OK) {
            x_mem_free(reg->pt_pairs);
            x_mem_free(reg);
            return DMR_HANDLE_FAIL;
        }
        reg->pt_next = s.pt_regs;
        s.pt_regs = reg;
        s.ui8_last_serial = reg->ui8_serial;
        *ph_nfy = reg->h_handle;
    }
    // The replay: what is mounted already, newest first.
    RwlGuard devs(s.h_dev_lock, false);
    if (devs.ok()) {
        CallbackScope scope;
        for (DM_DEV_REC_T *r = s.pt_devs; r != nullptr; r = r->pt_next) {
            if (!r->b_mounted) continue;
            DM_NFY_DEV_INFO_T info;
            fill_info(r, false, &info);
            pf_nfy(DM_EVT_ATTACH, &info, pv_tag);
        }
    }
    return DMR_OK;
}

extern "C" int32_t dm_unreg_nfy_fct(HANDLE_T h_nfy) {
    State &s = state();
    if (!s.b_init.load()) return DMR_NOT_INIT;
    if (in_callback()) return DMR_OS;
    DM_NFY_REG_T *reg = nullptr;
    {
        RwlGuard guard(s.h_reg_lock, true);
        if (!guard.ok()) return DMR_OS;
        HANDLE_TYPE_T type = 0;
        void *obj = nullptr;
        if (h_nfy == NULL_HANDLE || handle_get_type_obj(h_nfy, &type, &obj) != HR_OK || type != HT_DM_NFY) {
            return DMR_INV_HANDLE;
        }
        DM_NFY_REG_T **pp = &s.pt_regs;
        while (*pp != nullptr && *pp != obj) pp = &(*pp)->pt_next;
        if (*pp == nullptr) return DMR_INV_HANDLE;
        reg = *pp;
        *pp = reg->pt_next;
        reg->pt_next = nullptr;
    }
    // Unlinked under the write lock: no notice finds it any more; one whose
    // callback it runs now is waited for (never from a callback: refused
    // above), and only that one.
    {
        Telling &t = telling();
        std::unique_lock<std::mutex> g(t.m);
        t.cv.wait(g, [reg] { return reg->ui4_telling == 0; });
    }
    return handle_free(reg->h_handle, 1) == HR_OK ? DMR_OK : DMR_INV_HANDLE;
}

extern "C" int32_t dm_handle_free_fct(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                      uint8_t ui1_flag) {
    (void)h_handle;
    (void)pv_tag;
    // Only the manager frees its handles (it unlinks the object first); a
    // client's free of a device or registration handle is refused, so that
    // a listed record never loses its handle.
    if (ui1_flag != 1) return 0;
    if (e_type == HT_DM_DEV) {
        free_dev(static_cast<DM_DEV_REC_T *>(pv_obj));
    } else if (e_type == HT_DM_NFY) {
        auto *reg = static_cast<DM_NFY_REG_T *>(pv_obj);
        x_mem_free(reg->pt_pairs);
        x_mem_free(reg);
    } else {
        (void)x_dbg_stmt("%s: ", "dm_dev.cc");
        x_dbg_abort(__LINE__, kAbortBadType);
    }
    return 1;
}

extern "C" int32_t dm_get_changed_usb_port(const char *ps_path, uint8_t *pui1_port) {
    uint8_t port = 0;
    if (ps_path == nullptr || pui1_port == nullptr || !usb_port_of(ps_path, &port)) return DMR_NO_USB_PORT;
    *pui1_port = port;
    return DMR_OK;
}

extern "C" uint16_t dm_get_dbg_level(void) { return state().ui2_dbg.load(); }

extern "C" BOOL_T dm_set_dbg_level(uint16_t ui2_level) {
    state().ui2_dbg.store(ui2_level);
    return 1;
}
