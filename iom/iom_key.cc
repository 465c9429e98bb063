// The key thread "dfb_thread": DirectFB key and user events of the main
// window become dispatched events, a held button repeats; button injection,
// raw IR conversion and the driver requests that report keys.
#include <directfb.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "graphics/gl_dfb.h"
#include "iom/iom_internal.h"
#include "iom/iom_tables.h"
#include "os/os_seams.h"
#include "platform/qoal.h"
#include "util/never_destroyed.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_msg_q.h"
#include "x_thread.h"

namespace tvmw::iom {

namespace {

namespace pf = tvmw::platform;

// User event types of injected buttons; 4 and 5 are the library's own power
// press, which does not restart the auto-sleep timers.
enum UserType : unsigned {
    kUserDown = 0,
    kUserUp = 1,
    kUserRawDown = 2,
    kUserRawUp = 3,
    kUserOwnDown = 4,
    kUserOwnUp = 5,
};

constexpr uint32_t kIdleWaitMs = 50;
constexpr uint32_t kHeldWaitMs = 10;  // repeat resolution while a button is held
constexpr uint32_t kDeadlineMs = 49;
constexpr uint32_t kKeyGenMsg = 5;
constexpr uint32_t kModifierBits = 7;

std::atomic<IDirectFBEventBuffer *> g_p_buf{nullptr};
std::atomic<bool> g_b_clear_held{false};
// Never destroyed: the process may end while a start-up waits for the
// thread.
struct Ready {
    std::mutex mtx;
    std::condition_variable cv;
    bool b_ready = false;
};
Ready &ready() {
    static util::NeverDestroyed<Ready> r;
    return *r;
}

void set_ready() {
    Ready &r = ready();
    std::lock_guard<std::mutex> guard(r.mtx);
    r.b_ready = true;
    r.cv.notify_all();
}

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Fills the record's code (and raw fields) from a DirectFB key event.
void map_key(const DFBWindowEvent &e, EvtRec *pt_rec) {
    // Read as words: a symbol that is an event code lies outside the enumeration.
    uint32_t s = 0;
    static_assert(sizeof e.key_symbol == sizeof s && sizeof e.modifiers == sizeof s, "key event fields");
    std::memcpy(&s, &e.key_symbol, sizeof s);
    uint32_t m = 0;
    std::memcpy(&m, &e.modifiers, sizeof m);
    const uint32_t k = static_cast<uint32_t>(e.key_code);
    if (s < 0x10000000u || s > 0x1FFFFFFFu) {
        pt_rec->ui4_raw_len = 4;
        if ((k >> 28) <= 2) pt_rec->ui4_raw_src = k >> 28;
        std::memset(pt_rec->aui1_raw, 0, kRawBytes);
        put_le32(pt_rec->aui1_raw, k);
    }
    uint32_t ui4_code = BTN_INVALID;
    if (s >= 0x10000u) {
        ui4_code = s;
    } else if (s < 128u) {
        ui4_code = BTN_KB_BASE | s;
    } else if (s >= 0xF000u && s <= 0xF00Au) {
        ui4_code = BTN_KB_BASE | 0x80u | (s & 0xFu);
    } else if (s >= 0xF101u && s <= 0xF10Cu) {
        ui4_code = BTN_KB_BASE | 0x90u | (s & 0xFu);
    } else if (s >= 0xF300u && s <= 0xF302u) {
        ui4_code = BTN_KB_BASE | 0xA0u | (s & 0xFu);
    }
    if (ui4_code != BTN_INVALID && s < 0x10000u) {
        for (uint32_t i = 0; i < kModifierBits; ++i) {
            if ((m >> i & 1u) != 0) ui4_code |= 0x100u << i;
        }
    }
    pt_rec->ui4_code = ui4_code;
}

// Reports the key count and the last five codes to the driver.
struct KeyCounters {
    uint32_t ui4_count = 0;
    uint32_t aui4_last[5] = {};

    void report(uint32_t ui4_code) {
        std::memmove(aui4_last + 1, aui4_last, sizeof aui4_last - sizeof aui4_last[0]);
        aui4_last[0] = ui4_code;
        ++ui4_count;
        if (dbg_on(kDbgInfo)) {
            x_dbg_stmt("rArg_number_of_key.ai4Arg[0]= 0x%x\n ", ui4_count);
            for (uint32_t i = 0; i < 6; ++i) {
                x_dbg_stmt("rArg_last_five_keys.ai4Arg[%d]= 0x%x\n ", static_cast<int>(i), i < 5 ? aui4_last[i] : 0);
            }
        }
        uint8_t aui1_count[8] = {};
        put_le32(aui1_count, ui4_count);
        uint8_t aui1_last[24] = {};
        for (uint32_t i = 0; i < 5; ++i) put_le32(aui1_last + 4 * i, aui4_last[i]);
        static_assert(sizeof aui1_count == pf::qoal_request_size(pf::kQoalKeyCount), "key count record");
        static_assert(sizeof aui1_last == pf::qoal_request_size(pf::kQoalLastKeys), "last keys record");
        pf::QoalResult r = pf::qoal_request(pf::kQoalKeyCount, aui1_count, sizeof aui1_count);
        if (!r.b_opened) {
            x_dbg_stmt("[IOM]: Cannot open device /dev/qoal !");
            return;
        }
        if (qoal_ioctl_result(r.i4_ret, "dfb_inp_dptr_thread") != 0) return;
        r = pf::qoal_request(pf::kQoalLastKeys, aui1_last, sizeof aui1_last);
        if (!r.b_opened) {
            x_dbg_stmt("[IOM]: Cannot open device /dev/qoal !");
            return;
        }
        // The last request: its answer changes nothing.
        (void)qoal_ioctl_result(r.i4_ret, "dfb_inp_dptr_thread");
    }
};

struct KeyLoop {
    EvtRec t_rec{};
    bool b_held = false;         // repeats run while set
    bool b_key_down = false;     // a DirectFB key is down (its release is always delivered)
    uint64_t ui8_last_step = 0;  // time of the press or the last repeat step
    KeyCounters t_counters;

    void send(uint32_t ui4_kind, bool b_restart_sleep = true) {
        t_rec.ui4_status = 0;
        t_rec.pui4_slot = nullptr;
        t_rec.ui4_kind = ui4_kind;
        key_gen_record(t_rec);
        dispatch(&t_rec, b_restart_sleep);
        if (ui4_kind == IOM_NFY_COND_BTN_DOWN) {
            b_held = true;
            ui8_last_step = mono_ms();
        } else if (ui4_kind == IOM_NFY_COND_BTN_UP) {
            b_held = false;
        }
    }

    void on_window(const DFBWindowEvent &e) {
        const bool b_on = mgr().b_irrc_on.load();
        if (e.type == DWET_KEYDOWN && b_on) {
            map_key(e, &t_rec);
            b_key_down = true;
            send(IOM_NFY_COND_BTN_DOWN);
            t_counters.report(t_rec.ui4_code);
        } else if (e.type == DWET_KEYUP && (b_on || b_key_down)) {
            // With IR input off a release still ends a button held from before.
            if (b_on) map_key(e, &t_rec);
            b_key_down = false;
            send(IOM_NFY_COND_BTN_UP);
        } else if (e.type == DWET_LOSTFOCUS && (b_held || b_key_down)) {
            b_key_down = false;
            send(IOM_NFY_COND_BTN_UP);
        }
    }

    void on_user(const DFBUserEvent &e) {
        const auto ui4_data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.data));
        switch (e.type) {
        case kUserDown:
        case kUserUp:
        case kUserOwnDown:
        case kUserOwnUp:
            t_rec.ui4_code = ui4_data;
            send(e.type == kUserDown || e.type == kUserOwnDown ? IOM_NFY_COND_BTN_DOWN : IOM_NFY_COND_BTN_UP,
                 e.type == kUserDown || e.type == kUserUp);
            break;
        case kUserRawDown:
        case kUserRawUp:
            t_rec.ui4_code = BTN_INVALID;
            t_rec.ui4_raw_len = 4;
            std::memset(t_rec.aui1_raw, 0, kRawBytes);
            put_le32(t_rec.aui1_raw, ui4_data);
            send(e.type == kUserRawDown ? IOM_NFY_COND_BTN_DOWN : IOM_NFY_COND_BTN_UP);
            break;
        default: break;
        }
    }

    void repeat_if_held(uint64_t ui8_now) {
        if (g_b_clear_held.exchange(false)) b_held = false;
        if (!b_held || ui8_now <= ui8_last_step) return;
        repeat_step(&t_rec, ui8_now - ui8_last_step);
        ui8_last_step = ui8_now;
    }
};

void poll_msgq() {
    HANDLE_T h = mgr().h_msgq;
    uint32_t aui4_msg[9] = {};
    size_t z = sizeof aui4_msg;
    uint16_t ui2_idx = 0;
    if (x_msg_q_receive_timeout(&ui2_idx, aui4_msg, &z, &h, 1, 0) == OSR_OK && aui4_msg[0] == kKeyGenMsg) {
        if (iom_key_gen_get_status() != 0) iom_key_gen_signal();
    }
}

void key_main(void *) {
    mgr().ui8_src_mask.store(31);
    IDirectFBWindow *p_wnd = gl::gl_dfb_get_main_wnd();
    if (p_wnd == nullptr) {
        x_dbg_stmt("Get dfb window fail ");
        set_ready();
        return;
    }
    IDirectFBEventBuffer *p_buf = nullptr;
    DFBResult r = p_wnd->CreateEventBuffer(p_wnd, &p_buf);
    if (r != DFB_OK) {
        x_dbg_stmt("%s <%d>:\n", "iom", __LINE__);
        DirectFBErrorFatal("window1->CreateEventBuffer(window1, &keybuffer)", r);
    }
    g_p_buf.store(p_buf);
    set_ready();

    KeyLoop t_loop;
    uint64_t ui8_wake = 0;
    uint32_t ui4_wait = kIdleWaitMs;
    for (;;) {
        poll_msgq();
        const uint64_t ui8_now = mono_ms();
        if (ui8_wake != 0) {
            const uint64_t ui8_deadline = ui8_wake + kDeadlineMs;
            ui4_wait = ui8_now < ui8_deadline ? static_cast<uint32_t>(ui8_deadline - ui8_now) : 10u;
        }
        if (t_loop.b_held && ui4_wait > kHeldWaitMs) ui4_wait = kHeldWaitMs;
        // DirectFB first tries the buffer's lock and, when that fails, reads
        // the reason from errno (which a failed try does not set): with errno
        // 0 it takes the busy lock for its own, waits on a lock it does not
        // hold and unlocks the holder's. The holder is DirectFB's dispatch
        // thread adding an event (one per flip of this window), so the lock
        // broke under heavy painting. A set errno sends it to the real lock.
        errno = EBUSY;
        r = p_buf->WaitForEventWithTimeout(p_buf, 0, ui4_wait);
        ui8_wake = mono_ms();
        t_loop.repeat_if_held(ui8_wake);
        if (r == DFB_TIMEOUT) continue;
        if (r != DFB_OK) {
            x_dbg_stmt("WaitForEventWithTimeout error code %d\n", static_cast<int>(r));
            continue;
        }
        DFBEvent t_evt;
        std::memset(&t_evt, 0, sizeof t_evt);
        r = p_buf->GetEvent(p_buf, &t_evt);
        if (r != DFB_OK) {
            // Nothing to dispatch: the record still holds the previous event.
            x_dbg_stmt("GetEvent error code %d\n", static_cast<int>(r));
            continue;
        }
        if (t_evt.clazz == DFEC_WINDOW) {
            // Counted as taken, before any client hears of it: a test that was
            // told of an event finds it counted.
            os::seam::count(os::seam::Count::kKeyWindowEvt);
            t_loop.on_window(t_evt.window);
        } else if (t_evt.clazz == DFEC_USER) {
            t_loop.on_user(t_evt.user);
        }
    }
}

int32_t post_user(unsigned u_type, uint32_t ui4_data) {
    IDirectFBEventBuffer *p_buf = g_p_buf.load();
    if (p_buf == nullptr) return IOMR_NOT_INIT;
    // The whole union, not a user event cast to it: on ARM the union is
    // 8-aligned and the user event only 4.
    DFBEvent t_evt;
    std::memset(&t_evt, 0, sizeof t_evt);
    t_evt.user.clazz = DFEC_USER;
    t_evt.user.type = u_type;
    t_evt.user.data = reinterpret_cast<void *>(static_cast<uintptr_t>(ui4_data));
    return p_buf->PostEvent(p_buf, &t_evt) == DFB_OK ? IOMR_OK : IOMR_DRV_FAIL;
}

int32_t press_and_release(unsigned u_down, uint32_t ui4_data, uint32_t ui4_hold_ms) {
    int32_t r = post_user(u_down, ui4_data);
    if (r != IOMR_OK) return r;
    if (ui4_hold_ms != 0) (void)x_thread_delay(ui4_hold_ms);  // a failed delay only shortens the hold
    return post_user(u_down + 1, ui4_data);
}

uint32_t convert(uint32_t ui4_value) { return raw_key_code(ui4_value); }

}  // namespace

int32_t key_thread_start(uint32_t ui4_stack, uint8_t ui1_pri) {
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_create(&h, "dfb_thread", ui4_stack, ui1_pri, key_main, 0, nullptr) != OSR_OK) return IOMR_DRV_FAIL;
    // Injection works as soon as start-up returns.
    Ready &r = ready();
    std::unique_lock<std::mutex> lock(r.mtx);
    r.cv.wait(lock, [&r] { return r.b_ready; });
    return IOMR_OK;
}

bool key_thread_ready() { return g_p_buf.load() != nullptr; }

int32_t post_own_button(uint32_t ui4_code, bool b_down) {
    return post_user(b_down ? kUserOwnDown : kUserOwnUp, ui4_code);
}

void key_irrc_switched(bool b_on) {
    if (!b_on) g_b_clear_held.store(true);
}

int32_t set_sys_code_filter(HANDLE_T h_dev, const IOM_SYS_CODE_FILTER_T &t) {
    {
        ReadLock lock;
        Client *pt = client_of(h_dev, HT_IOM_INPUT);
        if (pt == nullptr || pt->b_closed || pt->ui1_slot >= kSlots ||
            mgr().at_in[pt->ui1_slot].e_type != IOM_DEV_TYPE_IN_IRRC) {
            return IOMR_INV_HANDLE;
        }
    }
    // The driver takes 16 bytes: the 12-byte record, zero-padded.
    uint8_t aui1_rec[pf::qoal_request_size(pf::kQoalSysCodeFilter)] = {};
    aui1_rec[0] = t.ui1_arg0;
    aui1_rec[1] = t.ui1_arg1;
    put_le32(aui1_rec + 4, t.ui4_arg2);
    put_le32(aui1_rec + 8, t.ui4_arg3);
    pf::QoalResult r = pf::qoal_request(pf::kQoalSysCodeFilter, aui1_rec, sizeof aui1_rec);
    if (!r.b_opened) {
        x_dbg_stmt("[IOM]: Cannot open device /dev/qoal !");
        return IOMR_DRV_FAIL;
    }
    if (qoal_ioctl_result(r.i4_ret, "iom_op_set_sys_code_filter") != 0) {
        x_dbg_stmt("[IOM]: Fail to set sys code filter!");
        return IOMR_DRV_FAIL;
    }
    return IOMR_OK;
}

}  // namespace tvmw::iom

using namespace tvmw::iom;

extern "C" {

int32_t x_iom_send_evt(uint32_t ui4_evt_code, uint32_t ui4_hold_ms) {
    return press_and_release(kUserDown, ui4_evt_code, ui4_hold_ms);
}

int32_t x_iom_send_raw_data(uint32_t ui4_raw_data, uint32_t ui4_hold_ms) {
    return press_and_release(kUserRawDown, ui4_raw_data, ui4_hold_ms);
}

int32_t x_iom_send_evt_single(uint32_t ui4_evt_code, BOOL_T b_pressed) {
    return post_user(b_pressed != FALSE ? kUserDown : kUserUp, ui4_evt_code);
}

int32_t x_iom_convert_raw_bits_to_evt_code(HANDLE_T h_dev, IOM_RAW_BITS_T *pt_raw) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    void *pv = nullptr;
    if (h_dev == NULL_HANDLE || handle_get_obj(h_dev, &pv) != HR_OK) return IOMR_INV_HANDLE;
    if (pt_raw == nullptr) return IOMR_INV_ARG;
    uint32_t v = pt_raw->ui4_raw_bits;
    if ((v & 0xFFFFu) == 0xE31Cu) {
        const uint32_t ui4_cmd = (v >> 16) & 0xFFu;
        if (ui4_cmd >= sizeof kRawCmdTbl / sizeof kRawCmdTbl[0]) return IOMR_INV_ARG;
        v = kRawCmdTbl[ui4_cmd];
    } else if (v != 0) {
        pt_raw->ui4_evt_code = BTN_INVALID;
        return IOMR_NOT_SUPPORT;
    }
    pt_raw->ui4_evt_code = convert(v);
    return IOMR_OK;
}

int32_t x_iom_convert_raw_data_to_evt_code(HANDLE_T h_dev, IOM_RAW_DATA_T *pt_raw) {
    if (!mgr().b_init.load()) return IOMR_NOT_INIT;
    void *pv = nullptr;
    if (h_dev == NULL_HANDLE || handle_get_obj(h_dev, &pv) != HR_OK) return IOMR_INV_HANDLE;
    if (pt_raw == nullptr) return IOMR_INV_ARG;
    if (pt_raw->ui1_cmd >= sizeof kRawCmdTbl / sizeof kRawCmdTbl[0]) return IOMR_INV_ARG;
    pt_raw->ui4_evt_code = convert(kRawCmdTbl[pt_raw->ui1_cmd]);
    return IOMR_OK;
}

uint32_t iom_key_gen_get_status(void) { return 0; }
void iom_key_gen_set_status(uint32_t) {}
void iom_key_gen_signal(void) {}
void iom_key_gen_show_log(void) {}
void iom_key_gen_clear_log(void) {}

}  // extern "C"
