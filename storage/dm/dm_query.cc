// Device manager: queries over the attached devices, USB port and
// interface counts, and the public layer.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "platform/storage.h"
#include "storage/dm/dm_parse.h"
#include "storage/dm/dm_priv.h"

namespace tvmw::dm {
namespace {

// The USB-disk driver's private requests.
constexpr unsigned long kIocHostNo = 0x5386;  // SCSI host number (int); the standard bus-number request
constexpr uint32_t kMemAlign = 32;
constexpr uint32_t kUsbAttr = 2;
constexpr size_t kFileCap = 1024 * 1024;

// A wanted status of 0 accepts every status, and the two class values accept a whole range by its
// second byte. With DM_DEV_STATUS_CLASS_UNMNT, 0x0103 gives 0x0103 & 0xFF00 = 0x100 and matches,
// while 0x0203 gives 0x200 and does not. Other values must be equal.
bool status_matches(uint32_t want, uint32_t status) {
    if (want == 0 || want == status) return true;
    if (want == DM_DEV_STATUS_CLASS_UNMNT) return (status & 0xFF00u) == 0x100u;
    if (want == DM_DEV_STATUS_CLASS_MNT) return (status & 0xFF00u) == 0x200u;
    return false;
}

// Pairs are alternatives, but the type and status within one pair must both match; a type of 0
// accepts any type. A filter without pairs therefore matches no device rather than all of them.
bool filter_matches(const DM_NFY_FILTER_T &f, const DM_DEV_REC_T &rec) {
    for (uint32_t i = 0; i < f.ui4_num_pairs; ++i) {
        const DM_DEV_FILTER_T &p = f.pt_pairs[i];
        if ((p.ui4_dev_type == 0 || p.ui4_dev_type == rec.ui4_dev_type) &&
            status_matches(p.ui4_status, rec.ui4_status)) {
            return true;
        }
    }
    return false;
}

// The disk of a partition name: sdb1 -> sdb.
std::string disk_of(const std::string &name) {
    size_t n = name.size();
    while (n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9') --n;
    // A name made only of digits would strip to nothing and turn the sysfs paths built from it
    // into their parent directory, so it is returned whole.
    return name.substr(0, n == 0 ? name.size() : n);
}

// Parses a leading decimal number and ignores what follows, such as the line end sysfs adds. Text
// without digits is a failure, and *out is written only on success.
bool sys_u64(const std::string &path, uint64_t *out) {
    std::string text;
    if (!read_small_file(path, 64, &text)) return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    *out = v;
    return true;
}

// Size, block count and block size: the driver's own requests, else the
// standard block-device requests, else sysfs.
bool disk_geometry(int fd, const std::string &name, DM_DEVICE_INFO_T *info) {
    if (tvmw::platform::storage_usb_disk_geometry(fd, &info->ui8_capacity, &info->ui4_blk_size, &info->ui8_blk_count)) {
        return true;
    }
    const auto &plat = tvmw::platform::storage_platform();
    std::string disk = disk_of(name);
    // A partition's directory lies inside its disk's: sdb1 is read from sdb/sdb1 below sys_block,
    // sdb from sdb itself. The queue directory belongs to the disk, which is why the block size
    // below is read without the partition's part.
    std::string dir = plat.sys_block + "/" + disk + (disk == name ? "" : "/" + name);
    uint64_t sectors = 0, lbs = 0;
    // A block size of 0 would divide by zero below, and one above UINT32_MAX would be cut by the
    // cast. info is filled only after both values have passed.
    if (!sys_u64(dir + "/size", &sectors) ||
        !sys_u64(plat.sys_block + "/" + disk + "/queue/logical_block_size", &lbs) || lbs == 0 || lbs > UINT32_MAX) {
        return false;
    }
    info->ui8_capacity = sectors * 512u;  // sysfs counts 512-byte sectors whatever the block size
    info->ui4_blk_size = static_cast<uint32_t>(lbs);
    // For example, 1,000,000 sectors are 512,000,000 bytes, which at a block size of 4096 gives
    // 125,000 blocks.
    info->ui8_blk_count = info->ui8_capacity / lbs;
    return true;
}

void set_product(DM_DEVICE_INFO_T *info, const std::string &product) {
    size_t n = std::min(product.size(), sizeof info->s_product - 1);
    std::memcpy(info->s_product, product.data(), n);
    info->s_product[n] = '\0';
}

// Best effort: it returns nothing, and a device that cannot be opened or sized leaves the
// remaining fields as the caller prepared them. The caller must therefore clear info first.
void usb_disk_info(const std::string &name, DM_DEVICE_INFO_T *info) {
    const auto &plat = tvmw::platform::storage_platform();
    std::string real = tvmw::platform::storage_real_path("/dev/" + name);
    int fd = real.empty() ? -1 : plat.dev_open(real.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    // A negative host number marks the request as failed and sends the product lookup below to
    // sysfs.
    int host = -1;
    if (plat.dev_ioctl(fd, kIocHostNo, &host) != 0) host = -1;
    bool sized = disk_geometry(fd, name, info);
    (void)plat.dev_close(fd);  // read only
    if (!sized) return;
    info->ui4_mem_align = kMemAlign;
    info->ui4_usb_attr_1 = kUsbAttr;
    info->ui4_usb_attr_2 = kUsbAttr;
    std::string text;
    // The choice rests on whether the host file can be read, not on whether it names a product;
    // the sysfs model is tried only when there is no host number or no readable file.
    if (host >= 0 && read_small_file(plat.proc_usb_storage + "/" + std::to_string(host), kFileCap, &text)) {
        set_product(info, usb_storage_product(text.data(), text.size()));
    } else if (read_small_file(plat.sys_block + "/" + disk_of(name) + "/device/model", 256, &text)) {
        // The line end goes first, because the loop that strips the padding looks at blanks only
        // and would stop at a newline.
        size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        while (!text.empty() && text.back() == ' ') text.pop_back();  // sysfs pads the model
        set_product(info, text);
    }
}

// usbfs is mounted once; its outcome changes nothing (today's kernels have
// no usbfs and keep the devices file in debugfs).
void mount_usbfs_once() {
    State &s = state();
    // The exchange lets exactly one caller go on to mount, even when several threads arrive
    // together. The others return at once and do not wait for that mount to finish.
    if (s.b_usbfs_mounted.exchange(true)) return;
    const auto &plat = tvmw::platform::storage_platform();
    // The mount point is the directory that holds the devices file, so the path without its last
    // component.
    std::string dir = plat.proc_usb_devices.substr(0, plat.proc_usb_devices.rfind('/'));
    if (dir.empty()) return;
    (void)plat.mount("none", dir.c_str(), "usbfs", 0, nullptr);  // see above
}

bool read_usb_devices(std::string *text) {
    const auto &plat = tvmw::platform::storage_platform();
    return read_small_file(plat.proc_usb_devices, kFileCap, text) ||
           read_small_file(plat.debug_usb_devices, kFileCap, text);
}

}  // namespace
}  // namespace tvmw::dm

using namespace tvmw::dm;

// Finds one device by exact type, status and first id; wildcards and class values are refused as
// arguments. The list is newest first, so the newest of several matches wins. The lock is gone
// when the handle reaches the caller, so the device may be removed before the handle is used.
extern "C" int32_t dm_get_device(DM_DEV_KEY_T *pt_key, HANDLE_T *ph_dev) {
    if (pt_key == nullptr || ph_dev == nullptr || pt_key->ui4_dev_type == 0 || pt_key->ui4_status == 0 ||
        pt_key->ui4_status == DM_DEV_STATUS_CLASS_UNMNT || pt_key->ui4_status == DM_DEV_STATUS_CLASS_MNT) {
        return DMR_INV_ARG;
    }
    State &s = state();
    if (!s.b_init.load()) return DMR_NOT_INIT;
    RwlGuard guard(s.h_dev_lock, false);
    if (!guard.ok()) return DMR_OS;
    for (DM_DEV_REC_T *r = s.pt_devs; r != nullptr; r = r->pt_next) {
        if (r->ui4_dev_type == pt_key->ui4_dev_type && r->ui4_status == pt_key->ui4_status &&
            r->ui4_id_1 == pt_key->ui4_id_1) {
            *ph_dev = r->h_handle;
            return DMR_OK;
        }
    }
    return DMR_NOT_FOUND;
}

// *pui4_num is the capacity of pt_devs on entry and the number of entries written on success.
// Entries come newest first and the walk stops when the array is full, so a result equal to the
// capacity may mean that more devices match.
extern "C" int32_t dm_get_devices(DM_NFY_FILTER_T *pt_filter, DM_DEV_ENTRY_T *pt_devs, uint32_t *pui4_num) {
    if (pt_filter == nullptr || pt_devs == nullptr || pui4_num == nullptr ||
        (pt_filter->ui4_num_pairs != 0 && pt_filter->pt_pairs == nullptr)) {
        return DMR_INV_ARG;
    }
    State &s = state();
    if (!s.b_init.load()) return DMR_NOT_INIT;
    RwlGuard guard(s.h_dev_lock, false);
    if (!guard.ok()) return DMR_OS;
    uint32_t cap = *pui4_num, n = 0;
    for (DM_DEV_REC_T *r = s.pt_devs; r != nullptr && n < cap; r = r->pt_next) {
        if (!filter_matches(*pt_filter, *r)) continue;
        pt_devs[n] = DM_DEV_ENTRY_T{r->ui4_dev_type, r->ui4_status, r->ui4_id_1, r->ui4_id_2, r->ui1_id, r->h_handle};
        ++n;
    }
    *pui4_num = n;
    return DMR_OK;
}

extern "C" int32_t dm_get_device_info(HANDLE_T h_dev, DM_DEVICE_INFO_T *pt_info) {
    if (pt_info == nullptr) return DMR_INV_ARG;
    State &s = state();
    if (!s.b_init.load()) return DMR_NOT_INIT;
    // Cleared before the handle is looked up, so a failed lock or an unknown handle still leaves a
    // zeroed structure with only ui1_one set. The string copy below also relies on it for its
    // terminating NUL.
    std::memset(pt_info, 0, sizeof *pt_info);
    pt_info->ui1_one = 1;
    std::string name;
    {
        RwlGuard guard(s.h_dev_lock, false);
        if (!guard.ok()) return DMR_OS;
        DM_DEV_REC_T *r = dev_of(h_dev);
        if (r == nullptr) return DMR_INV_HANDLE;
        pt_info->ui4_dev_type = r->ui4_dev_type;
        pt_info->ui4_status = r->ui4_status;
        pt_info->ui4_id_1 = r->ui4_id_1;
        pt_info->ui4_id_2 = r->ui4_id_2;
        pt_info->ui4_id_3 = r->ui4_id_3;
        pt_info->ui4_id_4 = r->ui4_id_4;
        pt_info->h_dev_root = s.h_dev_dir;
        std::strncpy(pt_info->s_dev_name, r->s_dev_name, sizeof pt_info->s_dev_name - 1);
        // The name is copied because the record may be gone once the lock is released. For
        // DM_DEV_STATUS_MNT_OTHER it stays empty, which skips the disk queries.
        if (r->ui4_status != DM_DEV_STATUS_MNT_OTHER) name = r->s_name;
    }
    // The driver may take its time: asked without the lock.
    if (!name.empty()) usb_disk_info(name, pt_info);
    // Success means the handle was valid; it does not promise that the disk's size or product
    // could be read.
    return DMR_OK;
}

extern "C" int32_t dm_get_usb_port_number(uint8_t *pui1_num) {
    if (pui1_num == nullptr) return DMR_INV_ARG;
    State &s = state();
    uint8_t cached = s.ui1_usb_ports.load();
    if (cached != 0) {
        *pui1_num = cached;
        return DMR_OK;
    }
    mount_usbfs_once();
    std::string text;
    if (!read_usb_devices(&text)) return DMR_NOT_FOUND;
    uint32_t hubs = usb_devices_counts(text.data(), text.size()).ui4_root_hubs;
    // Clamped before the cast: 300 hubs give 255, where a plain cast would give 44.
    uint8_t num = static_cast<uint8_t>(hubs > 255 ? 255 : hubs);
    if (num != 0) s.ui1_usb_ports.store(num);  // none yet may mean not yet probed
    *pui1_num = num;
    return DMR_OK;
}

// Nothing is cached here, so each call reads the devices file again and follows plugging. The
// result is 1 or 0, not a DMR code, and an unreadable file also gives 0.
extern "C" int32_t dm_usb_non_mass_storage_device(void) {
    mount_usbfs_once();
    std::string text;
    if (!read_usb_devices(&text)) return 0;
    return usb_devices_counts(text.data(), text.size()).ui4_other_ifs > 0 ? 1 : 0;
}

// The x_ functions that forward pass their arguments on unchanged, which leaves argument and
// start-up checks to the dm_ functions.
extern "C" int32_t x_dm_get_device(DM_DEV_KEY_T *pt_key, HANDLE_T *ph_dev) { return dm_get_device(pt_key, ph_dev); }

extern "C" int32_t x_dm_get_devices(DM_NFY_FILTER_T *pt_filter, DM_DEV_ENTRY_T *pt_devs, uint32_t *pui4_num) {
    return dm_get_devices(pt_filter, pt_devs, pui4_num);
}

extern "C" int32_t x_dm_get_device_info(HANDLE_T h_dev, DM_DEVICE_INFO_T *pt_info) {
    return dm_get_device_info(h_dev, pt_info);
}

extern "C" int32_t x_dm_get_usb_port_number(uint8_t *pui1_num) { return dm_get_usb_port_number(pui1_num); }

extern "C" int32_t x_dm_reg_nfy_fct(uint32_t ui4_class, DM_NFY_FCT_T pf_nfy, DM_NFY_FILTER_T *pt_filter, void *pv_tag,
                                    HANDLE_T *ph_nfy) {
    return dm_reg_nfy_fct(ui4_class, pf_nfy, pt_filter, pv_tag, ph_nfy);
}

extern "C" int32_t x_dm_unreg_nfy_fct(HANDLE_T h_nfy) { return dm_unreg_nfy_fct(h_nfy); }

extern "C" int32_t x_dm_query_automnt(void) { return 1; }

#define DM_DEFINE_UNSUPPORTED(name) \
    extern "C" int32_t name(void) { return DMR_NOT_SUPPORT; }
// The list macro applies the definition above to its names, so each becomes a function that
// answers DMR_NOT_SUPPORT.
DM_UNSUPPORTED_CALLS(DM_DEFINE_UNSUPPORTED)
#undef DM_DEFINE_UNSUPPORTED
