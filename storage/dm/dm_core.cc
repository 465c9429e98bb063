// Device manager: start-up, the hot-plug listener, the message handler and
// the media poll.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "os/os_internal.h"
#include "platform/storage.h"
#include "storage/dm/dm_parse.h"
#include "storage/dm/dm_priv.h"
#include "storage/fm_lib.h"
#include "storage/mfw/fm_mfw_priv.h"
#include "x_dbg.h"
#include "x_fm.h"
#include "x_msg_q.h"
#include "x_os.h"
#include "x_thread.h"

namespace tvmw::dm {
namespace {

constexpr uint16_t kQueueDepth = 256;
constexpr uint32_t kStack = 4096;
constexpr uint8_t kPriority = 128;
constexpr uint8_t kMsgPriority = 1;
constexpr uint32_t kPollMs = 1000;
constexpr uint32_t kRetryMs = 10;
// Not a uevent (those begin with a letter): asks the handler to rescan
// the disk statistics after the listener lost events.
constexpr char kRescan[] = "\0rescan";

bool is_rescan(const char *msg) { return std::memcmp(msg, kRescan, sizeof kRescan) == 0; }

void handle_add(const char *msg) {
    std::string name = uevent_dev_name(msg, kMsgSize);
    if (name.empty()) return;
    {
        // A repeated add would stack a second mount on the first.
        RwlGuard guard(state().h_dev_lock, false);
        if (!guard.ok() || dev_by_name(name.c_str()) != nullptr) return;
    }
    std::string mp;
    bool mounted = mount_dev(name, &mp) == 1;
    if (mp.empty()) return;
    if (name.compare(0, 2, "sd") == 0) {
        (void)add_dev(msg, kMsgSize, name.c_str(), name.c_str(), mp.c_str(), DM_DEV_TYPE_USB_MASS,
                      mounted ? DM_DEV_STATUS_MNT : DM_DEV_STATUS_UNMNT);  // failures leave nothing to undo
        if (mounted) check_core_dump_switch(mp);
        return;
    }
    uint32_t status = 0;
    if (mounted && name.compare(0, 7, "dlnadms") == 0) status = DM_DEV_STATUS_DLNA_MNT;
    if (mounted && name.compare(0, 3, "smb") == 0) status = DM_DEV_STATUS_SMB_MNT;
    if (status != 0 &&
        add_dev(msg, kMsgSize, name.c_str(), name.c_str(), mp.c_str(), DM_DEV_TYPE_NET_SHARE, status) == DMR_OK) {
        return;
    }
    // Nothing records it: no mount, directory or entry is left behind.
    (void)umount_dev(name);
}

void handle_remove(const char *msg) {
    std::string name = uevent_dev_name(msg, kMsgSize);
    if (!name.empty()) remove_as_unplugged(name);
}

void handle_msg(const char *msg) {
    if (is_rescan(msg)) {
        scan_diskstats(true);
        return;
    }
    switch (uevent_kind(msg, kMsgSize)) {
    case UeventKind::kAdd: handle_add(msg); break;
    case UeventKind::kRemove: handle_remove(msg); break;
    case UeventKind::kChange: {
        std::string devpath;
        if (uevent_var(msg, kMsgSize, "DEVPATH=", &devpath)) handle_change(devpath);
        break;
    }
    case UeventKind::kOther: break;
    }
}

void cb_msg_thread(void *) {
    serve_messages();
    // What a predecessor's callback ended it inside: the rest of that
    // message's notifications, before the next message.
    tell_queued();
    std::vector<char> msg(kMsgSize + 1);
    for (;;) {
        uint16_t index = 0;
        size_t size = kMsgSize;
        if (x_msg_q_receive(&index, msg.data(), &size, &state().h_msg_q, 1, X_MSGQ_OPTION_WAIT) != OSR_OK) return;
        if (size < kMsgSize) std::memset(msg.data() + size, 0, kMsgSize - size);
        msg[kMsgSize] = '\0';
        handle_msg(msg.data());
        tell_queued();
    }
}

void nfy_req_thread(void *) {
    scan_diskstats(false);
    const auto &plat = tvmw::platform::storage_platform();
    int fd = plat.uevent_open();
    if (fd < 0) {
        (void)x_dbg_stmt("Error getting socket: %s\n", strerror(errno));
        return;
    }
    std::vector<char> buf(kMsgSize);
    // Events were lost (an overrun, or a message the full queue refused):
    // the handler must rescan after whatever it already has. Until the
    // rescan request is queued nothing else is, so that every message sent
    // after it is handled after the rescan; what arrives meanwhile is
    // dropped, as the rescan covers it.
    bool b_rescan = false;
    auto rescan_queued = [&] {
        b_rescan = b_rescan && x_msg_q_send(state().h_msg_q, kRescan, sizeof kRescan, kMsgPriority) != OSR_OK;
        return !b_rescan;
    };
    for (;;) {
        if (!rescan_queued()) {
            // No waiting for the next event: the request goes as soon as
            // the queue has room.
            struct pollfd pfd = {fd, POLLIN, 0};
            int ready = poll(&pfd, 1, kRetryMs);
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;  // else the receive tells what is wrong
        }
        uint32_t sender = UINT32_MAX;
        // One byte short of the buffer: every message ends in a NUL.
        ssize_t n = plat.uevent_recv(fd, buf.data(), kMsgSize - 1, &sender);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) {  // an overrun lost events: look again
                b_rescan = true;
                continue;
            }
            if (errno == EBADF || errno == ENOTSOCK) {  // the socket is gone
                (void)x_dbg_stmt("Receive failed: %s\n", strerror(errno));
                return;
            }
            plat.sleep_ms(kRetryMs);  // anything else may pass: listen on, without spinning
            continue;
        }
        if (n == 0) return;         // the socket is gone
        if (sender != 0) continue;  // only the kernel speaks here
        // What the previous message left must not show through.
        std::memset(buf.data() + n, 0, kMsgSize - static_cast<size_t>(n));
        if (uevent_kind(buf.data(), static_cast<size_t>(n)) == UeventKind::kOther) continue;
        if (!rescan_queued() || x_msg_q_send(state().h_msg_q, buf.data(), kMsgSize, kMsgPriority) != OSR_OK) {
            b_rescan = true;
        }
    }
}

void open_dev_thread(void *) {
    const auto &plat = tvmw::platform::storage_platform();
    for (;;) {
        std::vector<std::string> names;
        {
            RwlGuard guard(state().h_dev_lock, false);
            if (!guard.ok()) return;
            for (DM_DEV_REC_T *r = state().pt_devs; r != nullptr; r = r->pt_next) {
                if (r->ui4_dev_type == DM_DEV_TYPE_USB_MASS) names.emplace_back(r->s_name);
            }
        }
        // Opening makes a card reader look at its slot; it then reports a
        // change. The opens run without the lock: a slow reader blocks no one.
        for (const std::string &name : names) {
            std::string real = tvmw::platform::storage_real_path("/dev/" + name);
            int fd = real.empty() ? -1 : plat.dev_open(real.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) (void)plat.dev_close(fd);  // only the open mattered
        }
        plat.sleep_ms(kPollMs);
    }
}

int32_t make_dir(const char *path) {
    int32_t rc = x_fm_create_dir(NULL_HANDLE, path, 0777);
    return rc == FMR_OK || rc == FMR_EXIST ? DMR_OK : DMR_CREATE_DIR;
}

}  // namespace
}  // namespace tvmw::dm

using namespace tvmw::dm;

extern "C" int32_t dm_init(void *pv_init) {
    (void)pv_init;  // nothing to configure
    static std::mutex init_mtx;
    std::lock_guard<std::mutex> once(init_mtx);
    State &s = state();
    if (s.b_init.load()) return DMR_ALREADY_INIT;
    for (const char *dir : {"/dev", "/mnt", "/mnt/usb"}) {
        if (make_dir(dir) != DMR_OK) return DMR_CREATE_DIR;
    }
    // A stick's mount point holds nothing but its volume.
    if (fm_mount_points_inside("/mnt/usb") != FMR_OK) return DMR_CREATE_DIR;
    if (s.h_dev_dir == NULL_HANDLE) {
        int32_t rc = x_fm_open_dir(NULL_HANDLE, "/dev", &s.h_dev_dir);
        if (rc != FMR_OK) return rc;
    }
    // Made once: a retry after a failure below reuses what stands.
    if (s.h_reg_lock == NULL_HANDLE && x_rwl_create_lock(&s.h_reg_lock) != RWLR_OK) return DMR_OUT_OF_MEM;
    if (s.h_dev_lock == NULL_HANDLE && x_rwl_create_lock(&s.h_dev_lock) != RWLR_OK) return DMR_OUT_OF_MEM;
    if (s.h_msg_q == NULL_HANDLE && x_msg_q_create(&s.h_msg_q, "dm_cb_msg_q", kMsgSize, kQueueDepth) != OSR_OK) {
        return DMR_OS;
    }
    struct Thread {
        const char *name;
        THREAD_MAIN_FCT_T fn;
    };
    static constexpr Thread kThreads[] = {
        {"dm_cb_msg_thrd", cb_msg_thread}, {"dm_nfy_req_thrd", nfy_req_thread}, {"dm_open_dev_thrd", open_dev_thread}};
    for (size_t i = 0; i < 3; ++i) {
        if (s.ah_thread[i] != NULL_HANDLE) continue;
        // Notifications run on the first: a callback that ends it hands the
        // queue to a successor, so later devices are still announced.
        const auto pf_create = i == 0 ? tvmw::os::thread_create_lasting : x_thread_create;
        if (pf_create(&s.ah_thread[i], kThreads[i].name, kStack, kPriority, kThreads[i].fn, 0, nullptr) != OSR_OK) {
            s.ah_thread[i] = NULL_HANDLE;
            return DMR_OS;
        }
    }
    s.b_init.store(true);
    tvmw::fm::mfw::dm_ready();
    return DMR_OK;
}

extern "C" int32_t dm_cli_init(void) { return DMR_OK; }
