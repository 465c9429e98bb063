// The set's frame-buffer driver, and the host device of every other build.
#include "platform/fb_dev.h"

#include <cerrno>

#if defined(TVMW_TARGET_SET)
#include <fcntl.h>
#include <sys/ioctl.h>
#else
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/fb_standin.h"
#endif

namespace tvmw::platform {

#if defined(TVMW_TARGET_SET)

int fb_open() { return ::open(kFbPath, O_RDWR); }

int fb_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg) { return ::ioctl(i4_fd, ui4_request, pv_arg); }

void fb_set_plane_hook(FbPlaneHook) {}

#else

namespace {

constexpr int kHostFd = 0x7B00;  // descriptor of the host device; never a real one
constexpr size_t kLogMax = 256;
constexpr int32_t kLayers = 8;  // layer ids the device keeps a state for

struct HostDevice {
    std::mutex mtx;
    char as_log[kLogMax][kFbLogLine];  // a ring: the oldest at log_head
    size_t z_log_head = 0;
    size_t z_log_count = 0;
    int8_t ai1_layers[kLayers] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1: never switched
    uint32_t ui4_mem_size = 32u << 20;
    bool b_absent = false;
    FbPlaneHook pf_hook = nullptr;
};

HostDevice &dev() {
    static HostDevice *pt_dev = new HostDevice;  // outlives every caller, exit handlers included
    return *pt_dev;
}

void add_log(HostDevice &d, const char *ps_line) {
    const size_t z_at = (d.z_log_head + d.z_log_count) % kLogMax;
    std::snprintf(d.as_log[z_at], kFbLogLine, "%s", ps_line);
    if (d.z_log_count == kLogMax) {
        d.z_log_head = (d.z_log_head + 1) % kLogMax;
    } else {
        ++d.z_log_count;
    }
}

// Bytes per pixel of the driver's colour modes; 0 for modes it cannot fill.
uint32_t fill_bytes(uint32_t ui4_mode) {
    switch (ui4_mode) {
    case 2:
    case 10: return 1;
    case 3:
    case 4:
    case 11:
    case 12:
    case 13: return 2;
    case 6:
    case 14: return 4;
    default: return 0;
    }
}

void fill(const FbFillRect &r) {
    const uint32_t n = fill_bytes(r.ui4_mode);
    if (n == 0 || r.pv_addr == nullptr) return;
    for (uint32_t y = 0; y < r.ui4_height; ++y) {
        auto *row = static_cast<uint8_t *>(r.pv_addr) + static_cast<size_t>(r.ui4_y + y) * r.ui4_pitch +
                    static_cast<size_t>(r.ui4_x) * n;
        for (uint32_t x = 0; x < r.ui4_width; ++x) {
            // The packed value's low bytes in the machine's order, as the
            // software drawing paths store pixels.
            if (n == 1) {
                row[x] = static_cast<uint8_t>(r.ui4_color);
            } else if (n == 2) {
                uint16_t v = static_cast<uint16_t>(r.ui4_color);
                std::memcpy(row + x * 2, &v, 2);
            } else {
                std::memcpy(row + x * 4, &r.ui4_color, 4);
            }
        }
    }
}

}  // namespace

int fb_open() {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    if (d.b_absent) {
        errno = ENOENT;
        return -1;
    }
    return kHostFd;
}

int fb_ioctl(int i4_fd, uint32_t ui4_request, void *pv_arg) {
    HostDevice &d = dev();
    FbPlaneHook pf_hook = nullptr;
    FbSetPlane t_switch{};
    {
        std::lock_guard<std::mutex> guard(d.mtx);
        if (d.b_absent || i4_fd != kHostFd) {
            errno = d.b_absent ? ENODEV : EBADF;
            return -1;
        }
        char line[kFbLogLine];
        if (ui4_request == kFbWaitVdp) {
            add_log(d, "wait vdp");
            return 0;
        }
        if (ui4_request != kFbRequest || pv_arg == nullptr) {
            errno = EINVAL;
            return -1;
        }
        auto *pt_op = static_cast<FbOpRec *>(pv_arg);
        switch (pt_op->ui4_op) {
        case kFbOpFillRect: {
            const FbFillRect &r = pt_op->u.t_fill_rect;
            std::snprintf(line, sizeof line, "fill mode %u at %u,%u %ux%u color 0x%08x", r.ui4_mode, r.ui4_x, r.ui4_y,
                          r.ui4_width, r.ui4_height, r.ui4_color);
            add_log(d, line);
            fill(r);
            return 0;
        }
        case kFbOpSetPlane:
            t_switch = pt_op->u.t_set_plane;
            if (t_switch.i4_idx >= 0 && t_switch.i4_idx < kLayers) {
                d.ai1_layers[t_switch.i4_idx] = t_switch.ui4_on != 0 ? 1 : 0;
            }
            std::snprintf(line, sizeof line, "layer %d %s", t_switch.i4_idx, t_switch.ui4_on != 0 ? "on" : "off");
            add_log(d, line);
            pf_hook = d.pf_hook;
            break;
        case kFbOpMemInfo:
            pt_op->u.t_mem_info.ui4_size = d.ui4_mem_size;
            add_log(d, "meminfo");
            return 0;
        default: errno = EINVAL; return -1;
        }
    }
    // The hook calls into the graphics library: never under the device's lock.
    if (pf_hook != nullptr) pf_hook(t_switch.i4_idx, t_switch.ui4_on != 0);
    return 0;
}

void fb_set_plane_hook(FbPlaneHook pf_hook) {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    d.pf_hook = pf_hook;
}

size_t fb_standin_log(char (*pas_lines)[kFbLogLine], size_t z_max) {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    for (size_t i = 0; i < z_max && i < d.z_log_count; ++i) {
        std::memcpy(pas_lines[i], d.as_log[(d.z_log_head + i) % kLogMax], kFbLogLine);
    }
    return d.z_log_count;
}

void fb_standin_clear_log() {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    d.z_log_head = 0;
    d.z_log_count = 0;
}

int fb_standin_layer_state(int32_t i4_idx) {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    return i4_idx >= 0 && i4_idx < kLayers ? d.ai1_layers[i4_idx] : -1;
}

void fb_standin_set_mem_size(uint32_t ui4_size) {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    d.ui4_mem_size = ui4_size;
}

void fb_standin_set_absent(bool b_absent) {
    HostDevice &d = dev();
    std::lock_guard<std::mutex> guard(d.mtx);
    d.b_absent = b_absent;
}

#endif

}  // namespace tvmw::platform
