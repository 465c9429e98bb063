// Device manager: records, manager state and the helpers its files share.
#ifndef TVMW_STORAGE_DM_PRIV_H
#define TVMW_STORAGE_DM_PRIV_H

#include <atomic>
#include <string>

#include "x_dm.h"
#include "x_rwl.h"

// An attached device, behind a handle of type HT_DM_DEV.
typedef struct _DM_DEV_REC_T {
    HANDLE_T h_handle;
    uint32_t ui4_dev_type;
    uint32_t ui4_status;
    uint32_t ui4_id_1, ui4_id_2, ui4_id_3, ui4_id_4;  // nothing sets them
    uint8_t ui1_id;
    char s_name[DM_NAME_LEN];
    char s_dev_name[DM_NAME_LEN];
    char s_mnt_path[DM_NAME_LEN];
    uint8_t b_mounted;   // only mounted records are announced
    char *ps_phys_path;  // PHYSDEVPATH of the add message, or null
    struct _DM_DEV_REC_T *pt_prev, *pt_next;
} DM_DEV_REC_T;

// A registration, behind a handle of type HT_DM_NFY.
typedef struct _DM_NFY_REG_T {
    HANDLE_T h_handle;
    uint32_t ui4_class;  // kept as given; nothing reads it
    DM_DEV_FILTER_T *pt_pairs;
    uint32_t ui4_num_pairs;
    void *pv_tag;
    DM_NFY_FCT_T pf_nfy;
    uint64_t ui8_serial;   // grows with each registration, never given again
    uint32_t ui4_telling;  // notices running its callback now (dm_dev.cc's tell lock)
    struct _DM_NFY_REG_T *pt_next;
} DM_NFY_REG_T;

namespace tvmw::dm {

struct State {
    std::atomic<bool> b_init{false};
    std::atomic<uint16_t> ui2_dbg{0};
    HANDLE_T h_reg_lock = NULL_HANDLE;
    HANDLE_T h_dev_lock = NULL_HANDLE;
    HANDLE_T h_msg_q = NULL_HANDLE;
    HANDLE_T ah_thread[3] = {};
    HANDLE_T h_dev_dir = NULL_HANDLE;  // the open directory "/dev"
    DM_DEV_REC_T *pt_devs = nullptr;   // newest first, under h_dev_lock
    DM_NFY_REG_T *pt_regs = nullptr;   // newest first, under h_reg_lock
    uint64_t ui8_last_serial = 0;      // the newest registration's, under h_reg_lock
    std::atomic<uint8_t> ui1_usb_ports{0};
    std::atomic<bool> b_usbfs_mounted{false};
    // Core dumps on USB; only the message thread switches them.
    bool b_core_on_usb = false;
    std::string s_saved_pattern;
    std::atomic<uint16_t> ui2_minor{0};  // minor of the next device entry
};

State &state();

// A read or write hold of one of the manager's locks for a scope.
class RwlGuard {
public:
    RwlGuard(HANDLE_T h, bool b_write) : h_(h) {
        ok_ = (b_write ? x_rwl_write_lock(h, RWL_OPTION_WAIT) : x_rwl_read_lock(h, RWL_OPTION_WAIT)) == RWLR_OK;
    }
    ~RwlGuard() { release(); }
    RwlGuard(const RwlGuard &) = delete;
    RwlGuard &operator=(const RwlGuard &) = delete;
    bool ok() const { return ok_; }
    void release() {
        if (ok_) (void)x_rwl_release_lock(h_);  // held by this thread: cannot fail
        ok_ = false;
    }

private:
    HANDLE_T h_;
    bool ok_;
};

// True while this thread runs a client callback: registering from there
// would wait for the lock the callback's caller holds.
bool in_callback();

// The record of a device handle (under the device lock), or null.
DM_DEV_REC_T *dev_of(HANDLE_T h_dev);
// The record of a name (under the device lock), or null.
DM_DEV_REC_T *dev_by_name(const char *ps_name);

// Record list and notifications (dm_dev.cc).
int32_t add_dev(const char *msg, size_t len, const char *ps_name, const char *ps_dev_name, const char *ps_mnt,
                uint32_t ui4_type, uint32_t ui4_status);
int32_t remove_dev(const char *ps_name);
void nfy_all(uint32_t ui4_evt, HANDLE_T h_dev);
// "dm_cb_msg_thrd": the calling thread handles messages. The notifications
// a message gives are queued while it is handled and told after it
// (tell_queued), each registration once; a callback that ends the thread
// leaves the rest to the successor, whose tell_queued tells the
// registrations not yet told before it takes the next message.
void serve_messages();
void tell_queued();

// Mounting (dm_mount.cc): 1 when mounted; the mount point is written even
// when the mount fails.
int32_t mount_dev(const std::string &name, std::string *mp);
int32_t umount_dev(const std::string &name);
void check_core_dump_switch(const std::string &mp);
void core_dump_off();
void handle_change(const std::string &devpath);
// What a remove message does: core dumps off for an "sd" disk, the
// unmount, then the record's removal with its detach notice.
void remove_as_unplugged(const std::string &name);

// The start-up scan over the disk statistics. With b_rescan (after lost
// events) it reconciles both ways: a disk of a record that has left the
// statistics is handled as its remove, and a disk listed without a record
// as its add.
void scan_diskstats(bool b_rescan);

}  // namespace tvmw::dm

#endif
