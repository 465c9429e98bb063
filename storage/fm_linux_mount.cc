// Linux back end: registration, and the mount and unmount slots.
//
// Here a mount takes a directory the system already mounted (attach-only);
// mounting a device with its checkers and drivers belongs to the device
// layer and answers FMR_NOT_IMPLEMENTED until it is there.
#include <sys/mount.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/storage.h"
#include "storage/fm_linux_desc.h"
#include "storage/fm_real_path.h"

namespace tvmw::fm::linuxfs {
namespace {

// Up to 40 tries with a 100 ms sleep after each busy one, so a busy volume can hold the caller for
// about 4 seconds.
constexpr uint32_t kUmountTries = 40;
constexpr uint32_t kUmountWaitMs = 100;

// Turns the device's open mode into the access value reported in the volume's info: modes 0 to 3
// map to 3 down to 0. A missing device or another mode gets 2, the same as mode 1.
uint32_t access_class(const FM_XENTRY_T *dev) {
    if (dev == nullptr || dev->pt_dev == nullptr) return 2;
    switch (dev->pt_dev->i4_open_mode) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    case 3: return 0;
    default: return 2;
    }
}

// Attaches to a directory that is already mounted by reading its statfs figures and giving the
// root entry its operations and node. Both allocations and the statfs call come before the first
// write to the mount record, so a failure up to there leaves that record and its root entry as
// they were.
int32_t lx_mount(FM_MOUNT_ARG_T *arg) {
    if (arg == nullptr || arg->pt_mount == nullptr || arg->pt_dev_xent == nullptr) return FMR_ARG;
    FM_MOUNT_T *m = arg->pt_mount;
    std::string mp_path;
    if (real_path(nullptr, m->pt_mp_xent, nullptr, &mp_path) != FMR_OK) return FMR_CORE;
    if (arg->pt_req == nullptr || arg->pt_req->ui1_attach_only == 0) return FMR_NOT_IMPLEMENTED;
    const auto &plat = tvmw::platform::storage_platform();
    auto *st = static_cast<struct statfs *>(x_mem_calloc(1, sizeof(struct statfs)));
    FsNode *node = new_node(0);
    if (st == nullptr || node == nullptr) {
        x_mem_free(st);
        x_mem_free(node);
        return FMR_CORE;
    }
    if (statfs(mp_path.c_str(), st) != 0) {
        x_mem_free(st);
        x_mem_free(node);
        return FMR_CORE;
    }
    (void)plat;
    FM_FS_INFO_T &fs = m->t_fs_info;
    fs.ui4_fs_type = FM_TYPE_INVAL;  // taken as it is
    fs.ui8_blk_size = static_cast<uint64_t>(st->f_bsize);
    fs.ui8_total_blk = static_cast<uint64_t>(st->f_blocks);
    // Both counts come from f_bavail, the blocks open to unprivileged users, so blocks the file
    // system reserves for root are not reported as free.
    fs.ui8_free_blk = fs.ui8_avail_blk = static_cast<uint64_t>(st->f_bavail);
    fs.ui8_files = static_cast<uint64_t>(st->f_files);
    fs.ui2_max_name_len = static_cast<uint16_t>(st->f_namelen);
    fs.ui4_dev_access = access_class(arg->pt_dev_xent);
    // From here the mount record owns st, and the root entry owns node below; lx_umount releases
    // both.
    m->pv_fs_stat = st;
    FM_XENTRY_T *root = m->pt_root_xent;
    root->pt_fs_ops = m->pt_fs_reg->pt_fs_ops;
    root->pt_xent_ops = &t_linux_xent_ops;
    root->pv_fs_node = node;
    (void)mounted_path_add(mp_path);  // without it nothing is tracked, as before
    return FMR_OK;
}

int32_t lx_umount(FM_UMOUNT_ARG_T *arg) {
    if (arg == nullptr || arg->pt_mount == nullptr) return FMR_ARG;
    FM_MOUNT_T *m = arg->pt_mount;
    if (m->pt_root_xent == nullptr) return FMR_INVAL;
    std::string mp_path;
    if (real_path(nullptr, m->pt_mp_xent, nullptr, &mp_path) != FMR_OK) return FMR_NO_ENTRY;
    mounted_path_remove(mp_path);
    const auto &plat = tvmw::platform::storage_platform();
    FM_DBG("[FM-Linux]: Try to umount %s\n", mp_path.c_str());
    for (uint32_t i = 0; i < kUmountTries; ++i) {
        // ENOENT and EINVAL count as done: the path is gone or is no longer a mount point, so
        // nothing is left to detach.
        if (plat.umount2(mp_path.c_str(), MNT_FORCE) == 0 || errno == ENOENT || errno == EINVAL) {
            FM_DBG("[FM-Linux]: umount %s successfully...\n", mp_path.c_str());
            break;
        }
        // Only EBUSY is worth another try. Other errors return before the node and statfs record
        // are released, so the mount record keeps them.
        if (errno != EBUSY) {
            FM_DBG("[FM-Linux]: umount %s failed as \"%s\"...\n", mp_path.c_str(), strerror(errno));
            return FMR_CORE;
        }
        plat.sleep_ms(kUmountWaitMs);
    }
    FM_XENTRY_T *root = m->pt_root_xent;
    if (root->pv_fs_node != nullptr) {
        // Frees the descriptors' records; those still open were closed above.
        (void)root->pt_xent_ops->pf_free_fs_node(root->pv_fs_node);
        // Cleared so that a repeated unmount does not free the node twice.
        root->pv_fs_node = nullptr;
    }
    x_mem_free(m->pv_fs_stat);
    m->pv_fs_stat = nullptr;
    return FMR_OK;
}

const FM_FS_OPS_T g_fs_ops = {nullptr, nullptr, lx_mount, lx_umount};
// Has static storage because fm_reg_fs is given its address, and lx_mount reads the operations
// table through the mount's registration pointer.
FM_FS_REG_T g_reg;

}  // namespace
}  // namespace tvmw::fm::linuxfs

extern "C" int32_t x_fm_linux_init(void) {
    using namespace tvmw::fm::linuxfs;
    g_reg = FM_FS_REG_T{};
    std::strcpy(g_reg.s_name, "linuxfs");
    g_reg.ui4_fs_type = FM_FS_TYPE_LINUX;
    g_reg.pt_fs_ops = &g_fs_ops;
    return fm_reg_fs(&g_reg);
}
