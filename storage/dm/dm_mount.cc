// Device manager: mounting under "/mnt/usb", media changes, the start-up
// scan and the core-dump switch.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/storage.h"
#include "storage/dm/dm_parse.h"
#include "storage/dm/dm_priv.h"
#include "x_fm.h"

namespace tvmw::dm {
namespace {

constexpr uint32_t kDirMode = 0777;
constexpr uint32_t kBlkEntryMode = FM_MODE_KIND_DEV | FM_MODE_TYPE_BLK | 0660;
constexpr const char *kMarker = "3a1f09cd7b42e5c0";
constexpr size_t kFileCap = 1024 * 1024;

std::string mnt_of(const std::string &name) { return "/mnt/usb/" + name; }
std::string dev_path_of(const std::string &name) { return "/dev/" + name; }
bool is_sd(const std::string &name) { return name.compare(0, 2, "sd") == 0; }

// True when the device node can be opened (a medium is present).
bool medium_present(const std::string &name, int flags) {
    std::string real = tvmw::platform::storage_real_path(dev_path_of(name));
    if (real.empty()) return false;
    const auto &plat = tvmw::platform::storage_platform();
    int fd = plat.dev_open(real.c_str(), flags);
    if (fd < 0) return false;
    (void)plat.dev_close(fd);  // only the open mattered
    return true;
}

// A name of the family of base: the base itself, or a disk's name followed
// by a partition number (sda and sda1 but not sda1 and sda10).
bool same_family(const std::string &name, const std::string &base) {
    if (name == base) return true;
    if (base.empty() || std::isdigit(static_cast<unsigned char>(base.back())) != 0) return false;
    if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) return false;
    for (size_t i = base.size(); i < name.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) return false;
    }
    return true;
}

bool write_whole(const std::string &path, const std::string &text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace

int32_t mount_dev(const std::string &name, std::string *mp) {
    mp->clear();
    if (!dev_name_ok(name)) return 0;
    std::string target = mnt_of(name), dev = dev_path_of(name);
    // Both may exist from an earlier attach; the mount tells what counts.
    (void)x_fm_create_dir(NULL_HANDLE, target.c_str(), kDirMode);
    (void)x_fm_make_entry(NULL_HANDLE, dev.c_str(), kBlkEntryMode, FM_DEV_TYPE_USB, state().ui2_minor.fetch_add(1));
    int32_t rc = x_fm_mount(NULL_HANDLE, dev.c_str(), NULL_HANDLE, target.c_str());
    *mp = target;
    return rc == FMR_OK ? 1 : 0;
}

int32_t umount_dev(const std::string &name) {
    if (!dev_name_ok(name)) return FMR_INVAL;
    std::string target = mnt_of(name), dev = dev_path_of(name);
    (void)x_fm_umount(NULL_HANDLE, target.c_str());      // may not be mounted
    (void)x_fm_delete_dir(NULL_HANDLE, target.c_str());  // may be gone already
    uint32_t mode = FM_MODE_KIND_DEV | FM_MODE_TYPE_BLK;
    if (name.compare(0, 8, "dlnadms_") == 0) {
        mode = FM_MODE_KIND_DEV | FM_MODE_TYPE_DLNA;
    } else if (name.compare(0, 4, "smb_") == 0) {
        mode = FM_MODE_KIND_DEV | FM_MODE_TYPE_SMB;
    }
    return x_fm_delete_entry(NULL_HANDLE, dev.c_str(), mode);
}

void check_core_dump_switch(const std::string &mp) {
    State &s = state();
    if (s.b_core_on_usb) return;
    std::string dir = tvmw::platform::storage_real_path(mp);
    std::string marker = dir + "/" + kMarker;
    if (dir.empty() || marker.size() > 255 || ::access(marker.c_str(), R_OK) != 0) return;
    if (!core_dir_ok(dir)) return;
    const auto &plat = tvmw::platform::storage_platform();
    std::string saved;
    if (!read_small_file(plat.core_pattern, 4096, &saved)) return;
    if (!write_whole(plat.core_pattern, dir + "/core_%e_sig%s_pid%p\n")) return;
    s.s_saved_pattern = saved;
    (void)plat.core_limit(true);  // the pattern alone still catches processes that raise it
    s.b_core_on_usb = true;
}

void core_dump_off() {
    State &s = state();
    if (!s.b_core_on_usb) return;
    const auto &plat = tvmw::platform::storage_platform();
    (void)plat.core_limit(false);  // refused only for a raise, never for 0
    // The pattern must not keep pointing at a volume that is gone (or at
    // the next stick mounted there).
    (void)write_whole(plat.core_pattern, s.s_saved_pattern.empty() ? std::string("core\n") : s.s_saved_pattern);
    s.s_saved_pattern.clear();
    s.b_core_on_usb = false;
}

void handle_change(const std::string &devpath) {
    State &s = state();
    struct Member {
        std::string name;
        bool b_mounted;
    };
    std::vector<std::pair<std::string, std::vector<Member>>> bases;
    {
        RwlGuard guard(s.h_dev_lock, false);
        if (!guard.ok()) return;
        for (DM_DEV_REC_T *r = s.pt_devs; r != nullptr; r = r->pt_next) {
            if (r->ps_phys_path == nullptr || devpath != r->ps_phys_path) continue;
            std::vector<Member> members;
            for (DM_DEV_REC_T *m = s.pt_devs; m != nullptr; m = m->pt_next) {
                if (same_family(m->s_name, r->s_name)) members.push_back({m->s_name, m->b_mounted != 0});
            }
            bases.emplace_back(r->s_name, std::move(members));
        }
    }
    // fsck and mount take seconds: they run without the lock, and only the
    // record updates take it. Only this thread adds and removes records.
    for (auto &base : bases) {
        if (medium_present(base.first, O_RDONLY)) {
            std::vector<HANDLE_T> attached;
            for (const Member &m : base.second) {
                if (m.b_mounted) continue;
                std::string mp;
                if (mount_dev(m.name, &mp) != 1) continue;
                {
                    RwlGuard guard(s.h_dev_lock, true);
                    DM_DEV_REC_T *rec = guard.ok() ? dev_by_name(m.name.c_str()) : nullptr;
                    if (rec == nullptr || rec->b_mounted) continue;
                    rec->b_mounted = 1;
                    rec->ui4_status = DM_DEV_STATUS_MNT;
                    std::strncpy(rec->s_mnt_path, mp.c_str(), sizeof rec->s_mnt_path - 1);
                    attached.push_back(rec->h_handle);
                }
                if (is_sd(m.name)) check_core_dump_switch(mp);
            }
            for (HANDLE_T h : attached) nfy_all(DM_EVT_ATTACH, h);
        } else {
            for (const Member &m : base.second) {
                if (!m.b_mounted) continue;
                HANDLE_T h = NULL_HANDLE;
                {
                    RwlGuard guard(s.h_dev_lock, true);
                    DM_DEV_REC_T *rec = guard.ok() ? dev_by_name(m.name.c_str()) : nullptr;
                    if (rec == nullptr || !rec->b_mounted) continue;
                    rec->b_mounted = 0;
                    h = rec->h_handle;
                }
                if (is_sd(m.name)) core_dump_off();
                (void)umount_dev(m.name);  // its failures change nothing here
                nfy_all(DM_EVT_DETACH, h);
            }
        }
    }
}

void remove_as_unplugged(const std::string &name) {
    if (is_sd(name)) core_dump_off();
    (void)umount_dev(name);  // the volume may be gone already
    (void)remove_dev(name.c_str());
}

void scan_diskstats(bool b_rescan) {
    State &s = state();
    std::string text;
    // Unreadable statistics tell nothing: no record is given up for them.
    if (!read_small_file(tvmw::platform::storage_platform().proc_diskstats, kFileCap, &text)) return;
    const std::vector<std::string> listed = diskstats_sd_names(text.data(), text.size());
    if (b_rescan) {
        // Disks that left while their remove was lost. Only this thread
        // adds and removes records, so the list cannot change meanwhile.
        std::vector<std::string> gone;
        {
            RwlGuard guard(s.h_dev_lock, false);
            if (!guard.ok()) return;
            for (DM_DEV_REC_T *r = s.pt_devs; r != nullptr; r = r->pt_next) {
                if (r->ui4_dev_type == DM_DEV_TYPE_USB_MASS && is_sd(r->s_name) &&
                    std::find(listed.begin(), listed.end(), r->s_name) == listed.end()) {
                    gone.emplace_back(r->s_name);
                }
            }
        }
        for (const std::string &name : gone) remove_as_unplugged(name);
    }
    for (const std::string &name : listed) {
        if (b_rescan) {
            RwlGuard guard(s.h_dev_lock, false);
            if (!guard.ok() || dev_by_name(name.c_str()) != nullptr) continue;
        }
        std::string mp;
        int32_t mounted = mount_dev(name, &mp);
        if (mp.empty()) continue;
        (void)add_dev(nullptr, 0, name.c_str(), name.c_str(), mp.c_str(), DM_DEV_TYPE_USB_MASS,
                      mounted == 1 ? DM_DEV_STATUS_MNT : DM_DEV_STATUS_UNMNT);  // nothing to report to
        if (mounted == 1) check_core_dump_switch(mp);
    }
}

}  // namespace tvmw::dm
