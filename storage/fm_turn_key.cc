// The keys of a turn that replaces a file by name (see fm_turn_key.h).
#include "storage/fm_turn_key.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "storage/fm_held.h"
#include "platform/storage.h"
#include "storage/fm_internal.h"

namespace tvmw::fm {

// Builds two texts for a path, by which different spellings of one file can be matched.
// walked_path normalises the text without asking any volume. turn_keys folds that result into the
// first key, then asks the file manager and the system about the parent folder for the second.
// path_from_root joins a relative path to its folder's path, since walked_path reads every path as
// starting at the root.
void walked_path(const char *ps_path, char *out) {
    size_t o = 0;
    for (const char *p = ps_path; *p != '\0';) {
        while (*p == '/') ++p;
        const char *name = p;
        while (*p != '\0' && *p != '/') ++p;
        const size_t len = static_cast<size_t>(p - name);
        if (len == 0 || (len == 1 && name[0] == '.')) continue;
        // For "/a/b/../c", out holds "/a/b": the loop backs up to "/a/" and the next step drops
        // the slash, so "/c" then gives "/a/c". At the root there is nothing to drop.
        if (len == 2 && name[0] == '.' && name[1] == '.') {
            while (o > 0 && out[o - 1] != '/') --o;
            if (o > 0) --o;
            continue;
        }
        out[o++] = '/';
        std::memcpy(out + o, name, len);
        o += len;
    }
    out[o] = '\0';
}

uint64_t system_device(const char *ps_path) {
    struct stat st {};
    const std::string real = tvmw::platform::storage_real_path(ps_path);
    return !real.empty() && ::stat(real.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

bool turn_keys(const char *ps_path, char *name, char *vol) {
    walked_path(ps_path, name);
    size_t o = 0;
    for (const char *c = name; *c != '\0'; ++c) {
        const auto b = static_cast<uint8_t>(*c);
        // Folding in place is safe because o never passes c.
        if (!folded_away(b)) name[o++] = static_cast<char>(fold_name_char(b));
    }
    name[o] = '\0';
    vol[0] = '\0';
    char *slash = std::strrchr(name, '/');
    if (slash == nullptr) return true;  // the root itself
    FM_FILE_INFO_T dir{};
    FM_FS_INFO_T fs{};
    // The folder is looked up in its own spelling, not the folded one, with vol as scratch space.
    // The name held a slash, so this text has one too.
    walked_path(ps_path, vol);
    char *vslash = std::strrchr(vol, '/');
    *vslash = '\0';
    const char *folder = vslash == vol ? "/" : vol;
    int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, folder, &dir);
    const bool is_dir = rc == FMR_OK && (dir.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_DIR;
    if (is_dir) rc = x_fm_get_fs_info(NULL_HANDLE, folder, &fs);
    // Two sticks of one make and size, or two tmpfs of one size, give their
    // roots the same number: the device the system mounted the folder's
    // volume from tells them apart (0 where the system has none there).
    const unsigned long long dev = is_dir ? system_device(folder) : 0;
    vol[0] = '\0';
    // A folder lookup that fails for another reason than FMR_CORE is no error: vol stays empty.
    if (rc == FMR_CORE || (is_dir && rc != FMR_OK)) return false;
    if (!is_dir) return true;
    const int h =
        std::snprintf(vol, kTurnKeyHead + 1, "#%u:%llu:%u:%llu", static_cast<unsigned>(fs.ui4_fs_type),
                      static_cast<unsigned long long>(fs.ui8_total_blk), static_cast<unsigned>(dir.ui4_inode), dev);
    // snprintf returns the length it wanted, so a cut head must be refused before h serves as an
    // offset.
    if (h <= 0 || static_cast<size_t>(h) >= kTurnKeyHead + 1) return false;
    std::memcpy(vol + h, slash, std::strlen(slash) + 1);
    return true;
}

char *path_from_root(HANDLE_T h_dir, const char *ps_path) {
    const size_t n = std::strlen(ps_path);
    if (h_dir == NULL_HANDLE || ps_path[0] == '/') {
        auto *p = static_cast<char *>(x_mem_alloc(n + 1));
        if (p != nullptr) std::memcpy(p, ps_path, n + 1);
        return p;
    }
    LabelRef label(h_dir);
    if (label.rc() != FMR_OK) return nullptr;
    const size_t l = label.get()->ui2_len;
    // Two extra bytes: the joining slash and the terminator.
    auto *p = static_cast<char *>(x_mem_alloc(l + n + 2));
    if (p == nullptr) return nullptr;
    std::memcpy(p, label.get()->ps_path, l);
    p[l] = '/';
    std::memcpy(p + l + 1, ps_path, n + 1);
    return p;
}

}  // namespace tvmw::fm
