// What DirectFB's start would fail on, found before DirectFB is created.
//
// DirectFB 1.7 takes down a core whose system did not start while its own
// "Fusion Dispatch" thread still runs on the world it frees: the process then
// dies inside DirectFBCreate or soon after it, instead of the host getting an
// answer. The start-up failures a host meets first are therefore checked
// here, from the configuration DirectFBInit has read (DFBARGS, directfbrc,
// --dfb: options), and answered before DirectFBCreate, so that nothing of
// DirectFB is left running: a system or window manager that the module folder
// named in the options lacks, the frame-buffer system without its device, and
// the memory-mapped system without its video memory. Only names are looked at: no device is opened.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

// DirectFB's own configuration records (directfb-internal).
#include <direct/conf.h>
#include <misc/conf.h>

#include "graphics/gl_dfb.h"

namespace tvmw::gl {

namespace {

bool exists(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string lower(const char *ps) {
    std::string s;
    for (; *ps != '\0'; ++ps) s += static_cast<char>(std::tolower(static_cast<unsigned char>(*ps)));
    return s;
}

}  // namespace

const char *gl_dfb_start_blocker() {
    if (dfb_config == nullptr || dfb_config->system == nullptr || dfb_config->system[0] == '\0') {
        return nullptr;  // DirectFB chooses among its modules itself
    }
    const std::string sys = lower(dfb_config->system);
    // Only a module folder named in the options is looked into: DirectFB's
    // built-in one is its own business.
    const char *ps_dir = direct_config != nullptr ? direct_config->module_dir : nullptr;
    if (ps_dir != nullptr && ps_dir[0] != '\0') {
        if (!exists(std::string(ps_dir) + "/systems/libdirectfb_" + sys + ".so")) {
            return "the module folder holds no such system";
        }
        const std::string wm = dfb_config->wm != nullptr ? lower(dfb_config->wm) : "default";
        if (!exists(std::string(ps_dir) + "/wm/libdirectfbwm_" + wm + ".so")) {
            return "the module folder holds no such window manager";
        }
    }
    if (sys == "fbdev") {
        // The device DirectFB's frame-buffer system opens: the one named,
        // else $FRAMEBUFFER, else the first of /dev/fb0 and /dev/fb/0.
        const char *ps_env = std::getenv("FRAMEBUFFER");
        if (dfb_config->fb_device != nullptr && dfb_config->fb_device[0] != '\0') {
            if (!exists(dfb_config->fb_device)) return "the frame-buffer device named does not exist";
        } else if (ps_env != nullptr && ps_env[0] != '\0') {
            if (!exists(ps_env)) return "the frame-buffer device of FRAMEBUFFER does not exist";
        } else if (!exists("/dev/fb0") && !exists("/dev/fb/0")) {
            return "no frame-buffer device (/dev/fb0, /dev/fb/0)";
        }
    } else if (sys == "devmem") {
        if (dfb_config->video_phys == 0 || dfb_config->video_length == 0) {
            return "the memory-mapped system needs video-phys and video-length";
        }
    }
    return nullptr;
}

}  // namespace tvmw::gl
