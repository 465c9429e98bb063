// Real paths: where an entry of the file manager lives in the set's own file
// system, the mount point's path followed by the path inside the volume,
// under the platform's root prefix.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "storage/fm_real_path.h"

namespace tvmw::fm {

namespace {
constexpr uint32_t kMaxComponents = 64;
}

int32_t system_path_named(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out) {
    const char *comps[kMaxComponents];
    uint32_t n = 0;
    auto push = [&](const char *c) {
        if (c == nullptr || c[0] == '\0' || std::strcmp(c, "/") == 0) return true;
        if (n == kMaxComponents) return false;
        comps[n++] = c;
        return true;
    };
    if (!push(name)) return FMR_NAME_TOO_LONG;
    const FM_XENTRY_T *x = dir != nullptr ? dir : e;
    // Up the tree, then on from each tree's mount point.
    for (uint32_t guard = 0; x != nullptr && guard < FM_MAX_PATH_LEN; ++guard) {
        if (!push(x->ps_name)) return FMR_NAME_TOO_LONG;
        if (x->pt_parent != nullptr) {
            x = x->pt_parent;
            continue;
        }
        const FM_MOUNT_T *m = x->pt_mount;
        if (m == nullptr || (m->ui4_flags & FM_MOUNT_FLAG_ROOT) || m->pt_mp_xent == nullptr || m->pt_mp_xent == x) {
            break;
        }
        x = m->pt_mp_xent;
    }
    std::string path;
    for (uint32_t i = n; i-- > 0;) {
        // A name is one component: a separator or a dot name inside it would
        // name another file.
        if (std::strchr(comps[i], '/') != nullptr || std::strcmp(comps[i], ".") == 0 ||
            std::strcmp(comps[i], "..") == 0) {
            return FMR_INVAL;
        }
        path += '/';
        path += comps[i];
    }
    if (path.empty()) path = "/";
    if (path.size() >= FM_MAX_PATH_LEN) return FMR_NAME_TOO_LONG;
    *out = path;
    return FMR_OK;
}

int32_t system_path(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out) {
    // The folders above may be renamed meanwhile: their names are read, and
    // the path made, as one picture.
    NamesGuard names;
    return system_path_named(dir, e, name, out);
}

int32_t real_path(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out) {
    std::string sys;
    int32_t rc = system_path(dir, e, name, &sys);
    if (rc != FMR_OK) return rc;
    *out = tvmw::platform::storage_real_path(sys);
    return out->empty() ? FMR_INVAL : FMR_OK;
}

}  // namespace tvmw::fm

extern "C" char *linux_generate_absolute_name(const FM_XENTRY_T *pt_dir, const FM_XENTRY_T *pt_xent,
                                              const char *ps_name) {
    std::string sys;
    if (tvmw::fm::system_path(pt_dir, pt_xent, ps_name, &sys) != FMR_OK) return nullptr;
    auto *p = static_cast<char *>(x_mem_alloc(sys.size() + 1));
    if (p != nullptr) std::memcpy(p, sys.c_str(), sys.size() + 1);
    return p;
}

extern "C" int32_t file_exist_at(const char *ps_path) {
    if (ps_path == nullptr) return 0;
    std::string real = tvmw::platform::storage_real_path(ps_path);
    return !real.empty() && access(real.c_str(), F_OK) == 0 ? 1 : 0;
}
