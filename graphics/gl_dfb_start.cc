// What DirectFB's start would fail on, found before DirectFB is created.
//
// DirectFB 1.7 takes down a core whose system did not start while its own
// "Fusion Dispatch" thread still runs on the world it frees: the process then
// dies inside DirectFBCreate or soon after it, instead of the host getting an
// answer. The start-up failures a host meets first are therefore checked
// here, from the configuration DirectFBInit has read (DFBARGS, directfbrc,
// --dfb: options), and answered before DirectFBCreate, so that nothing of
// DirectFB is left running: a system or window manager that the module folder
// named in the options lacks, and the frame-buffer system without its device
// or the memory-mapped system without its video memory, named in the options
// or, when none is named, the one DirectFB takes from its module folder. Only
// names are looked at: no device is opened.
#include <dirent.h>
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

// The system DirectFB takes when the options name none: the first system
// module its loader meets in the module folder's "systems" (directory
// order); empty when the folder cannot be read.
std::string first_system(const std::string &dir) {
    std::string name;
    if (DIR *d = opendir((dir + "/systems").c_str())) {
        constexpr const char kPrefix[] = "libdirectfb_";
        while (const dirent *e = readdir(d)) {
            const std::string f = e->d_name;
            if (f.size() > sizeof kPrefix + 2 && f.compare(0, sizeof kPrefix - 1, kPrefix) == 0 &&
                f.compare(f.size() - 3, 3, ".so") == 0) {
                name = f.substr(sizeof kPrefix - 1, f.size() - (sizeof kPrefix - 1) - 3);
                break;
            }
        }
        closedir(d);
    }
    return name;
}

}  // namespace

const char *gl_dfb_start_blocker() {
    if (dfb_config == nullptr) return nullptr;
    // The module folder named in the options, else the one DirectFB was
    // built with (as this build found it).
    const char *ps_named_dir = direct_config != nullptr ? direct_config->module_dir : nullptr;
    const bool b_named_dir = ps_named_dir != nullptr && ps_named_dir[0] != '\0';
    std::string dir = b_named_dir ? ps_named_dir : "";
#ifdef TVMW_DFB_MODULE_DIR
    if (dir.empty()) dir = TVMW_DFB_MODULE_DIR;
#endif
    std::string sys;
    if (dfb_config->system != nullptr && dfb_config->system[0] != '\0') {
        sys = lower(dfb_config->system);
        // Only a folder named in the options is held against the system
        // named: DirectFB's built-in one may lie elsewhere on a set.
        if (b_named_dir && !exists(dir + "/systems/libdirectfb_" + sys + ".so")) {
            return "the module folder holds no such system";
        }
    } else if (!dir.empty()) {
        sys = first_system(dir);
    }
    if (b_named_dir) {
        const std::string wm = dfb_config->wm != nullptr ? lower(dfb_config->wm) : "default";
        if (!exists(dir + "/wm/libdirectfbwm_" + wm + ".so")) {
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
