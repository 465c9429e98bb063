// Application manager: an application is an execution environment whose
// main thread runs the message loop below over the queue named after it.
#include <atomic>
#include <cstring>

#include "aee/aee_internal.h"
#include "os/msgq_lib.h"
#include "os/os_internal.h"
#include "x_app.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_msg_q.h"

// Turns calls on an application into queued messages and runs them one at a time on that
// application's own thread. x_app_start allocates the receive buffer, creates the queue and the
// environment, and sends the first message; the other calls look up the queue by handle and post a
// header, with a payload for data. The loop reads each message and calls the matching function of
// the application's table. A caller's AEER_OK therefore means "queued"; the outcome comes later
// through the notify function carried in the message.
static_assert(sizeof(APP_DESC_T) == 60, "application descriptor of the set");
#if UINTPTR_MAX == 0xFFFFFFFF
// Checked on 32-bit builds only, because these structures hold pointers. The message header, for
// example, is five 4-byte fields there, 20 bytes, and grows with 8-byte pointers.
static_assert(sizeof(AEE_DESC_T) == 72, "environment descriptor of the set");
static_assert(sizeof(APP_MSG_T) == 20, "message header of the set");
#endif

namespace tvmw::aee {
namespace {

constexpr uint8_t kMsgPriority = 1;
constexpr size_t kHdr = sizeof(APP_MSG_T);
constexpr uint32_t kBadMsgCode = ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_MSG_Q, 0x0002);

// The loop's argument; the environment keeps its own copy.
struct LoopRec {
    // Copied by value, so the caller's table need not outlive x_app_start.
    APP_FCT_TBL_T t_fct;
    HANDLE_T h_msg_q;
    // Belongs to x_app_start until the environment is created, then to the loop, which frees it.
    void *pv_buf;
    uint32_t ui4_buf_size;
    char s_name[AEE_NAME_LEN + 1];
    uint32_t ui4_zero;
};

// Ends when the start is refused or fails, when an exit succeeds, or when receiving fails because
// the queue was deleted. Only the exit message leads to pf_exit; the other endings skip it.
int32_t loop(HANDLE_T h_app, void *pv_arg) {
    LoopRec lr;
    std::memcpy(&lr, pv_arg, sizeof lr);
    const APP_FCT_TBL_T &f = lr.t_fct;
    char *buf = static_cast<char *>(lr.pv_buf);
    bool paused = false;
    bool resumed = false;
    bool running = true;
    while (running) {
        uint16_t index = 0;
        // Set again on each turn: the receive call takes the capacity here and leaves the received
        // length.
        size_t size = lr.ui4_buf_size;
        if (x_msg_q_receive(&index, buf, &size, &lr.h_msg_q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) break;
        // Too short to hold a header, so there is no notify function to tell; the check also keeps
        // size - kHdr below from wrapping.
        if (size < kHdr) continue;
        APP_MSG_T m;
        std::memcpy(&m, buf, kHdr);
        // Without a notify function the answer is 0, which lets the step go ahead. A nonzero
        // answer to a PRE code vetoes the step; answers to the result codes are ignored.
        auto nfy = [&](uint32_t ui4_code, int32_t i4_value) {
            return m.pf_nfy != nullptr ? m.pf_nfy(h_app, m.pv_tag, ui4_code, i4_value) : 0;
        };
        int32_t r;
        switch (m.ui4_type) {
        case APP_MSG_START:
            // A vetoed start ends the application before pf_init has run. The break leaves only
            // the switch, so running must be cleared too.
            if (nfy(APP_NFY_PRE_INIT, static_cast<int32_t>(APP_MSG_START)) != 0) {
                running = false;
                break;
            }
            r = f.pf_init(lr.s_name, h_app);
            nfy(r != 0 ? APP_NFY_INIT_FAILED : APP_NFY_INIT_OK, r);
            running = r == 0;
            break;
        case APP_MSG_EXIT:
            if (nfy(APP_NFY_PRE_EXIT, static_cast<int32_t>(APP_MSG_EXIT)) != 0) break;
            r = f.pf_exit(h_app, m.ui4_param);
            nfy(r != 0 ? APP_NFY_EXIT_FAILED : APP_NFY_EXIT_OK, r);
            // A nonzero result from pf_exit refuses the exit, and the loop goes on serving
            // messages.
            running = r != 0;
            break;
        case APP_MSG_PAUSE:
        case APP_MSG_RESUME: {
            // Pause and resume mirror each other; each is ignored while
            // its own state holds.
            bool pause = m.ui4_type == APP_MSG_PAUSE;
            uint32_t code = pause ? APP_NFY_PRE_PAUSE : APP_NFY_PRE_RESUME;
            // Both flags begin false, so either request gets through first. An ignored repeat
            // sends no notification at all.
            if ((pause ? paused : resumed) || nfy(code, pause ? static_cast<int32_t>(APP_MSG_PAUSE) : 0) != 0) {
                break;
            }
            r = pause ? f.pf_pause(h_app) : f.pf_resume(h_app);
            // Relies on the notify codes being consecutive: the PRE code, then success at +1, then
            // failure at +2.
            nfy(r != 0 ? code + 2 : code + 1, r);
            // A failed call leaves both flags alone, so the same request can be tried again.
            if (r == 0) {
                paused = pause;
                resumed = !pause;
            }
            break;
        }
        case APP_MSG_DATA: {
            if (nfy(APP_NFY_PRE_PROCESS_MSG, static_cast<int32_t>(APP_MSG_DATA)) != 0) break;
            uint32_t data_size = m.ui4_data_size;
            // Trusts the received length over the header's: with a 20-byte header, 50 bytes
            // received and 100 claimed, the application gets 30.
            if (data_size > size - kHdr) data_size = static_cast<uint32_t>(size - kHdr);
            // The payload lies in the loop's receive buffer and is overwritten by the next
            // message, so the application must copy what it keeps. Data is delivered while paused
            // too, with the last argument telling so.
            r = f.pf_process_msg(h_app, m.ui4_param, data_size != 0 ? buf + kHdr : nullptr, data_size,
                                 paused ? TRUE : FALSE);
            nfy(r != 0 ? APP_NFY_PROCESS_MSG_FAILED : APP_NFY_PROCESS_MSG_OK, 0);
            break;
        }
        default: tvmw::os::fatal("appman", __LINE__, kBadMsgCode);
        }
    }
    x_mem_free(buf);
    x_msg_q_delete(lr.h_msg_q);
    return 0;
}

#ifdef TVMW_TEST_SEAMS
std::atomic<void (*)(HANDLE_T)> g_start_hook{nullptr};

void after_env_created(HANDLE_T h_app) {
    if (auto *pf = g_start_hook.load(std::memory_order_acquire)) pf(h_app);
}
#else
void after_env_created(HANDLE_T) {}
#endif

// Posts header and payload as one message, which the loop splits again at kHdr. A failed queue
// lookup gives AEER_INV_HANDLE, a failed send AEER_FAIL.
int32_t send(HANDLE_T h_app, uint32_t ui4_type, uint32_t ui4_param, const void *pv_data, uint32_t ui4_size,
             APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    HANDLE_T q = NULL_HANDLE;
    if (aee_get_msg_queue(h_app, &q) != AEER_OK) return AEER_INV_HANDLE;
    APP_MSG_T m{ui4_type, pf_nfy, pv_tag, ui4_param, ui4_size};
    return msg_q_send_2_parts(q, &m, kHdr, pv_data, ui4_size, kMsgPriority) == OSR_OK ? AEER_OK : AEER_FAIL;
}

// The environment's send-data function: x_aee_send_data(h, id, data, size)
// reaches the process function, without notifications.
int32_t send_data(HANDLE_T h_app, uintptr_t ui_id, uintptr_t ui_data, uintptr_t ui_size) {
    // The header's size field has 32 bits; a larger size would be cut by the cast below.
    if (ui_size > UINT32_MAX) return AEER_INV_ARG;
    const void *data = reinterpret_cast<const void *>(ui_data);
    if (data == nullptr && ui_size != 0) return AEER_INV_ARG;
    return send(h_app, APP_MSG_DATA, static_cast<uint32_t>(ui_id), data, static_cast<uint32_t>(ui_size), nullptr,
                nullptr);
}

}  // namespace

#ifdef TVMW_TEST_SEAMS
void set_app_start_hook(void (*pf_hook)(HANDLE_T)) { g_start_hook.store(pf_hook, std::memory_order_release); }
#endif

}  // namespace tvmw::aee

using namespace tvmw::aee;

extern "C" {

int32_t x_app_start(const APP_FCT_TBL_T *pt_fct_tbl, const APP_DESC_T *pt_desc, const char *ps_name,
                    APP_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_app) {
    // The loop calls these five functions without checking them, so each must be set; pf_nfy may
    // be null.
    if (pt_fct_tbl == nullptr || pt_desc == nullptr || ps_name == nullptr || ph_app == nullptr ||
        pt_fct_tbl->pf_init == nullptr || pt_fct_tbl->pf_exit == nullptr || pt_fct_tbl->pf_pause == nullptr ||
        pt_fct_tbl->pf_resume == nullptr || pt_fct_tbl->pf_process_msg == nullptr || pt_desc->ui2_msg_count == 0) {
        return AEER_INV_ARG;
    }
    LoopRec lr{};
    lr.t_fct = *pt_fct_tbl;
    // Room for the largest payload plus the header: with a 20-byte header, a maximum of 100 gives
    // 120.
    lr.ui4_buf_size = static_cast<uint32_t>(pt_desc->ui2_max_msg_size + kHdr);
    // A longer name is cut; the last byte stays the NUL from the zeroed record.
    std::strncpy(lr.s_name, ps_name, AEE_NAME_LEN);
    lr.pv_buf = x_mem_alloc(lr.ui4_buf_size);
    if (lr.pv_buf == nullptr) return AEER_OUT_OF_MEM;
    if (x_msg_q_create(&lr.h_msg_q, ps_name, lr.ui4_buf_size, pt_desc->ui2_msg_count) != OSR_OK) {
        x_mem_free(lr.pv_buf);
        return AEER_FAIL;
    }
    AEE_DESC_T ad{};
    std::memcpy(ad.aui4_word, pt_desc->aui4_word, sizeof ad.aui4_word);
    std::memcpy(ad.aui4_word2, pt_desc->aui4_word2, sizeof ad.aui4_word2);
    ad.ui4_stack_size = pt_desc->ui4_stack_size;
    ad.ui4_priority = pt_desc->ui4_priority;
    ad.pf_main = loop;
    ad.pv_arg = &lr;
    ad.ui4_arg_size = sizeof lr;
    ad.pf_send_data = send_data;
    ad.t_res = pt_desc->t_res;
    HANDLE_T h = NULL_HANDLE;
    int32_t r = x_aee_create(&ad, ps_name, &h);
    // No loop exists to clean up yet, so the queue and the buffer are released here.
    if (r != AEER_OK) {
        x_msg_q_delete(lr.h_msg_q);
        x_mem_free(lr.pv_buf);
        return r == AEER_OUT_OF_MEM || r == AEER_INV_ARG ? r : AEER_FAIL;
    }
    // The loop now waits on its empty queue and owns the buffer. Only once
    // the environment knows its queue does the start message go: the
    // application's first step can then reach itself, and the environment
    // cannot end before it is complete.
    after_env_created(h);
    APP_MSG_T start{APP_MSG_START, pf_nfy, pv_tag, 0, 0};
    if (aee_set_msg_queue(h, lr.h_msg_q) != AEER_OK || x_msg_q_send(lr.h_msg_q, &start, kHdr, kMsgPriority) != OSR_OK) {
        // Deleting the queue ends the waiting loop, which frees the buffer
        // and ends the environment.
        (void)x_msg_q_delete(lr.h_msg_q);  // the loop's own delete finds it gone
        return AEER_FAIL;
    }
    *ph_app = h;
    return AEER_OK;
}

// Asks for an exit, which the notify function or pf_exit can still refuse; ui4_param is handed to
// pf_exit.
int32_t x_app_exit(HANDLE_T h_app, uint32_t ui4_param, APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    return send(h_app, APP_MSG_EXIT, ui4_param, nullptr, 0, pf_nfy, pv_tag);
}

int32_t x_app_pause(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    return send(h_app, APP_MSG_PAUSE, 0, nullptr, 0, pf_nfy, pv_tag);
}

int32_t x_app_resume(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    return send(h_app, APP_MSG_RESUME, 0, nullptr, 0, pf_nfy, pv_tag);
}

int32_t x_app_send_msg(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_data_size,
                       APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    if (pv_data == nullptr && ui4_data_size != 0) return AEER_INV_ARG;
    return send(h_app, APP_MSG_DATA, ui4_msg_id, pv_data, ui4_data_size, pf_nfy, pv_tag);
}

int32_t c_app_start(const APP_FCT_TBL_T *pt_fct_tbl, const APP_DESC_T *pt_desc, const char *ps_name,
                    APP_NFY_FCT_T pf_nfy, void *pv_tag, HANDLE_T *ph_app) {
    int32_t r = x_app_start(pt_fct_tbl, pt_desc, ps_name, pf_nfy, pv_tag, ph_app);
    // The handle is written only on success, so the tie must wait for the result.
    if (r == AEER_OK) tie_to_current(*ph_app);
    return r;
}

int32_t c_app_exit(HANDLE_T h_app, uint32_t ui4_param, APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    return x_app_exit(h_app, ui4_param, pf_nfy, pv_tag);
}

int32_t c_app_pause(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag) { return x_app_pause(h_app, pf_nfy, pv_tag); }

int32_t c_app_resume(HANDLE_T h_app, APP_NFY_FCT_T pf_nfy, void *pv_tag) { return x_app_resume(h_app, pf_nfy, pv_tag); }

int32_t c_app_send_msg(HANDLE_T h_app, uint32_t ui4_msg_id, const void *pv_data, uint32_t ui4_data_size,
                       APP_NFY_FCT_T pf_nfy, void *pv_tag) {
    return x_app_send_msg(h_app, ui4_msg_id, pv_data, ui4_data_size, pf_nfy, pv_tag);
}

}  // extern "C"
