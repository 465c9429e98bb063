// Multi-part descriptor: encoding, checking, reading and the part paths.
#include "storage/mfw/fm_mfw_desc.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "storage/fm_internal.h"

namespace tvmw::fm::mfw {
namespace {

constexpr uint8_t kBeginMagic[6] = {0x4D, 0x46, 0x57, 0xE5, 0xA8, 0xB7};
constexpr uint8_t kEndMagic[6] = {0x4D, 0x46, 0x57, 0x91, 0xE6, 0xB3};
constexpr size_t kOffVersion = 11, kOffCount = 14, kOffSeparate = 18, kOffLen = 19, kOffPattern = 20;
constexpr size_t kOffEndMagic = 1018;
static_assert(kOffPattern + FM_MFW_PATTERN_MAX <= kOffEndMagic, "pattern fits before the end magic");
static_assert(kOffEndMagic + sizeof kEndMagic == kDescSize, "descriptor is 1024 bytes");
constexpr unsigned kMaxWidth = 20;

// The one conversion of a pattern: where it starts and ends, and its form.
struct Conv {
    size_t z_begin = 0, z_end = 0;
    bool b_zero = false;
    unsigned u_width = 0;
    char c_type = 'u';
};

// Splits a pattern; false unless it holds exactly one conversion and
// otherwise only literal text and "%%".
bool parse(const char *p, size_t n, Conv *conv) {
    if (n == 0 || n > FM_MFW_PATTERN_MAX) return false;
    int convs = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\0' || c == '/') return false;
        if (c != '%') continue;
        if (i + 1 < n && p[i + 1] == '%') {
            ++i;
            continue;
        }
        Conv cv;
        cv.z_begin = i++;
        if (i < n && p[i] == '0') {
            cv.b_zero = true;
            ++i;
        }
        size_t digits = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9') {
            if (++digits > 2) return false;
            cv.u_width = cv.u_width * 10 + static_cast<unsigned>(p[i] - '0');
            ++i;
        }
        if (i >= n || cv.u_width > kMaxWidth || p[i] == '\0' || std::strchr("duxXo", p[i]) == nullptr) return false;
        cv.c_type = p[i];
        cv.z_end = i + 1;
        if (++convs > 1) return false;
        *conv = cv;
    }
    return convs == 1;
}

// The conversion with our own literal formats.
int format_index(const Conv &cv, uint32_t v, char *buf, size_t size) {
    int w = static_cast<int>(cv.u_width);
    switch (cv.c_type) {
    case 'd':
        return cv.b_zero ? std::snprintf(buf, size, "%0*d", w, static_cast<int>(v))
                         : std::snprintf(buf, size, "%*d", w, static_cast<int>(v));
    case 'x': return cv.b_zero ? std::snprintf(buf, size, "%0*x", w, v) : std::snprintf(buf, size, "%*x", w, v);
    case 'X': return cv.b_zero ? std::snprintf(buf, size, "%0*X", w, v) : std::snprintf(buf, size, "%*X", w, v);
    case 'o': return cv.b_zero ? std::snprintf(buf, size, "%0*o", w, v) : std::snprintf(buf, size, "%*o", w, v);
    default: return cv.b_zero ? std::snprintf(buf, size, "%0*u", w, v) : std::snprintf(buf, size, "%*u", w, v);
    }
}

uint32_t get_le(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool pattern_ok(const char *ps_pattern, size_t z_len) {
    Conv cv;
    return ps_pattern != nullptr && parse(ps_pattern, z_len, &cv);
}

bool part_name(const char *ps_pattern, uint32_t ui4_index, char *ps_buf, size_t z_size) {
    Conv cv;
    if (ps_pattern == nullptr || !parse(ps_pattern, std::strlen(ps_pattern), &cv)) return false;
    size_t n = std::strlen(ps_pattern), out = 0;
    auto put = [&](char c) {
        if (out + 1 >= z_size) return false;
        ps_buf[out++] = c;
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        if (i == cv.z_begin) {
            // The format is ours, never the pattern's: the value is the only
            // thing the pattern can change.
            char num[32];
            int len = format_index(cv, ui4_index, num, sizeof num);
            if (len < 0 || static_cast<size_t>(len) >= sizeof num) return false;
            for (int k = 0; k < len; ++k)
                if (!put(num[k])) return false;
            i = cv.z_end - 1;
        } else if (ps_pattern[i] == '%') {
            if (!put('%')) return false;
            ++i;  // "%%"
        } else if (!put(ps_pattern[i])) {
            return false;
        }
    }
    ps_buf[out] = '\0';
    // The conversion always yields a digit, so "." and ".." cannot come out;
    // checked all the same, since such a name would leave the directory.
    return std::strcmp(ps_buf, ".") != 0 && std::strcmp(ps_buf, "..") != 0;
}

bool encode(uint32_t ui4_kind, const char *ps_pattern, uint32_t ui4_count, uint8_t *pui1_out) {
    size_t n = ps_pattern == nullptr ? 0 : std::strlen(ps_pattern);
    if (ui4_kind > FM_MFW_KIND_IN_PART0 || !pattern_ok(ps_pattern, n)) return false;
    std::memset(pui1_out, 0, kDescSize);
    std::memcpy(pui1_out, kBeginMagic, sizeof kBeginMagic);
    put_le(pui1_out + kOffVersion, kDescVersion, 2);
    put_le(pui1_out + kOffCount, ui4_count, 4);
    pui1_out[kOffSeparate] = ui4_kind == FM_MFW_KIND_SEPARATE ? 1 : 0;
    pui1_out[kOffLen] = static_cast<uint8_t>(n);
    std::memcpy(pui1_out + kOffPattern, ps_pattern, n);
    std::memcpy(pui1_out + kOffEndMagic, kEndMagic, sizeof kEndMagic);
    return true;
}

bool decode(const uint8_t *in, Desc *d) {
    if (std::memcmp(in, kBeginMagic, sizeof kBeginMagic) != 0 ||
        std::memcmp(in + kOffEndMagic, kEndMagic, sizeof kEndMagic) != 0)
        return false;
    for (size_t i = 6; i <= 10; ++i)
        if (in[i] != 0) return false;
    if (in[13] != 0 || get_le(in + kOffVersion, 2) != kDescVersion) return false;
    uint8_t n = in[kOffLen];
    if (!pattern_ok(reinterpret_cast<const char *>(in + kOffPattern), n)) return false;
    d->ui4_count = get_le(in + kOffCount, 4);
    d->ui1_separate = in[kOffSeparate];
    d->ui1_len = n;
    std::memcpy(d->s_pattern, in + kOffPattern, n);
    d->s_pattern[n] = '\0';
    return true;
}

void info_free(FM_MFW_INFO_T *t) {
    if (t == nullptr) return;
    x_mem_free(t->ps_dir);
    x_mem_free(t->ps_pattern);
    x_mem_free(t->ps_desc_path);
    t->ps_dir = t->ps_pattern = t->ps_desc_path = nullptr;
}

namespace {

char *dup_n(const char *s, size_t n) {
    char *p = static_cast<char *>(x_mem_alloc(n + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// The absolute path of a path given with a directory label, so that the
// series directory is the descriptor's own directory whatever the label.
char *joined(HANDLE_T h_dir, const char *ps_path) {
    if (ps_path[0] == '/' && h_dir == NULL_HANDLE) return dup_n(ps_path, std::strlen(ps_path));
    char base[1024] = "/";
    if (h_dir != NULL_HANDLE) {
        uint32_t size = sizeof base;
        if (x_fm_get_dir_path(h_dir, base, &size) != FMR_OK) return nullptr;
    }
    const char *rel = ps_path;
    while (*rel == '/') ++rel;
    return _fm_mfw_join_path(base, rel);
}

// Spells an absolute path one way, in place, as the file manager's walk
// reads it: empty and "." components dropped, and ".." taking the component
// before it away without looking at it (above the root it stays at the
// root). "/a//b", "/a/./b" and "/a/x/../b" name the series "/a/b" names,
// and its record is found by that one spelling.
void one_spelling(char *p) {
    size_t w = 0;  // the output's length: "/c1/c2..." so far
    for (size_t i = 0; p[i] != '\0';) {
        while (p[i] == '/') ++i;
        size_t j = i;
        while (p[j] != '\0' && p[j] != '/') ++j;
        const size_t len = j - i;
        if (len == 2 && p[i] == '.' && p[i + 1] == '.') {
            while (w > 0 && p[w - 1] != '/') --w;
            if (w > 0) --w;  // the slash before the component taken away
        } else if (len > 0 && !(len == 1 && p[i] == '.')) {
            p[w++] = '/';
            std::memmove(p + w, p + i, len);  // w <= i: never past what is still to read
            w += len;
        }
        i = j;
    }
    if (w == 0) p[w++] = '/';
    p[w] = '\0';
}

char *absolute(HANDLE_T h_dir, const char *ps_path) {
    char *p = joined(h_dir, ps_path);
    if (p != nullptr) one_spelling(p);
    return p;
}

// A path whose open failed with rc: plain when nothing is there or what is
// there is no file (a directory, a device node), so the twin answers for
// it. A file that could not be opened (memory, a lock, a failing volume)
// may be a descriptor: treating it as plain would delete or report the
// descriptor alone, so the failure is the answer.
Probe unopened(HANDLE_T h_dir, const char *ps_path, int32_t rc) {
    if (rc == FMR_NO_ENTRY) return Probe::kPlain;
    FM_FILE_INFO_T fi{};
    const int32_t lrc = x_fm_get_info_by_name(h_dir, ps_path, &fi);
    if (lrc == FMR_NO_ENTRY || (lrc == FMR_OK && type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE)) return Probe::kPlain;
    return Probe::kFailed;
}

}  // namespace
}  // namespace tvmw::fm::mfw

using namespace tvmw::fm::mfw;

extern "C" char *_fm_mfw_join_path(const char *ps_dir, const char *ps_name) {
    if (ps_dir == nullptr || ps_name == nullptr) return nullptr;
    size_t dl = std::strlen(ps_dir);
    while (dl > 0 && ps_dir[dl - 1] == '/') --dl;
    size_t nl = std::strlen(ps_name);
    char *p = static_cast<char *>(x_mem_alloc(dl + nl + 2));
    if (p == nullptr) return nullptr;
    std::memcpy(p, ps_dir, dl);
    p[dl] = '/';
    std::memcpy(p + dl + 1, ps_name, nl + 1);
    return p;
}

extern "C" char *_fm_mfw_part_path(const char *ps_dir, const char *ps_pattern, uint32_t ui4_index) {
    if (ps_pattern == nullptr) return nullptr;
    char name[FM_MFW_PATTERN_MAX + 32];
    if (!part_name(ps_pattern, ui4_index, name, sizeof name)) return nullptr;
    return _fm_mfw_join_path(ps_dir, name);
}

namespace {

// The side name a new descriptor is written under before it takes its own.
constexpr char kDescSide[] = ".~new";

// Whether the last name of the path (n bytes) with the side suffix is one
// its folder's volume takes.
bool side_fits(const char *ps_path, size_t n) {
    const char *slash = std::strrchr(ps_path, '/');
    const size_t dir_len = slash != nullptr ? static_cast<size_t>(slash - ps_path) : 0;
    const size_t name_len = n - (slash != nullptr ? dir_len + 1 : 0);
    std::unique_ptr<char, void (*)(void *)> dir(static_cast<char *>(x_mem_alloc(dir_len + 2)), x_mem_free);
    if (dir == nullptr) return false;
    if (dir_len == 0) {
        std::memcpy(dir.get(), "/", 2);
    } else {
        std::memcpy(dir.get(), ps_path, dir_len);
        dir.get()[dir_len] = '\0';
    }
    FM_FS_INFO_T fs{};
    size_t limit = 255;
    if (x_fm_get_fs_info(NULL_HANDLE, dir.get(), &fs) == FMR_OK && fs.ui2_max_name_len != 0 &&
        fs.ui2_max_name_len < limit)
        limit = fs.ui2_max_name_len;
    return name_len + sizeof kDescSide - 1 <= limit;
}

// Whether the descriptor's room at the start of the open file holds only
// zeros, as a part the creation made does (its blocks taken, nothing
// written): a file of the user's put in its place, even of the same size,
// keeps its bytes.
bool zeros_at_start(HANDLE_T h) {
    uint8_t buf[kDescSize];
    uint32_t total = 0, got = 0;
    while (total < kDescSize && x_fm_read(h, buf + total, kDescSize - total, &got) == FMR_OK && got > 0) total += got;
    if (total != kDescSize) return false;
    for (uint8_t b : buf)
        if (b != 0) return false;
    uint64_t pos = 0;
    return x_fm_lseek(h, 0, FM_SEEK_BGN, &pos) == FMR_OK && pos == 0;
}

// Writes a descriptor at the start of the file at path (made anew with
// create); with a size, only into a file of that size whose room for the
// descriptor holds zeros, and with a number only into the file of that
// number (asked of the file held open for the write).
int32_t write_desc(uint32_t ui4_kind, const char *ps_path, const char *ps_pattern, uint32_t ui4_count, uint8_t b_create,
                   const uint64_t *pui8_size, const uint32_t *pui4_inode = nullptr, bool *pb_written = nullptr) {
    uint8_t buf[kDescSize];
    if (ps_path == nullptr || !encode(ui4_kind, ps_pattern, ui4_count, buf)) return FMR_ARG;
    HANDLE_T h = NULL_HANDLE;
    uint32_t flags = b_create ? (FM_OPEN_EXCLUDE | FM_OPEN_CREATE | FM_OPEN_RDWR) : FM_OPEN_RDWR;
    int32_t rc = x_fm_open(NULL_HANDLE, ps_path, flags, 0777, 0, &h);
    if (rc != FMR_OK) return rc;
    if (pui8_size != nullptr) {
        FM_FILE_INFO_T fi{};
        rc = x_fm_get_info_by_handle(h, &fi);
        if (rc == FMR_OK && (tvmw::fm::type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE || fi.ui8_size != *pui8_size ||
                             (pui4_inode != nullptr && fi.ui4_inode != *pui4_inode) || !zeros_at_start(h)))
            rc = FMR_NO_ENTRY;
        if (rc != FMR_OK) {
            (void)x_fm_close(h);  // opened, nothing written
            return rc;
        }
    }
    uint32_t done = 0;
    if (pb_written != nullptr) *pb_written = true;
    rc = x_fm_write(h, buf, kDescSize, &done);
    if (rc != FMR_OK || done != kDescSize) {
        (void)x_fm_close(h);  // the write's failure is what counts
        return FMR_CORE;
    }
    return x_fm_close(h);
}

}  // namespace

extern "C" int32_t _fm_mfw_write_desc(uint32_t ui4_kind, const char *ps_path, const char *ps_pattern,
                                      uint32_t ui4_count, uint8_t b_create) {
    return write_desc(ui4_kind, ps_path, ps_pattern, ui4_count, b_create, nullptr);
}

int32_t tvmw::fm::mfw::write_desc_into(const char *ps_path, const char *ps_pattern, uint32_t ui4_count,
                                       uint64_t ui8_size, const uint32_t *pui4_inode, bool *pb_written) {
    *pb_written = false;
    return write_desc(FM_MFW_KIND_IN_PART0, ps_path, ps_pattern, ui4_count, 0, &ui8_size, pui4_inode, pb_written);
}

int32_t tvmw::fm::mfw::write_desc_new(const char *ps_path, const char *ps_pattern, uint32_t ui4_count,
                                      bool *pb_written) {
    *pb_written = false;
    if (ps_path == nullptr) return FMR_ARG;
    // Written whole under a side name, synced, then renamed to its own (the
    // rename answered once its folder is synced): a cut never leaves a
    // descriptor that does not check under the series' name, which would
    // open as a plain file and keep the name from a new creation.
    const size_t n = std::strlen(ps_path);
    std::unique_ptr<char, void (*)(void *)> side(static_cast<char *>(x_mem_alloc(n + sizeof kDescSide)), x_mem_free);
    if (side == nullptr) return FMR_CORE;
    std::memcpy(side.get(), ps_path, n);
    std::memcpy(side.get() + n, kDescSide, sizeof kDescSide);
    // A name with no room for the side suffix is written under its own, as
    // a creation always did: a cut there may leave it unchecked.
    if (!side_fits(ps_path, n))
        return write_desc(FM_MFW_KIND_SEPARATE, ps_path, ps_pattern, ui4_count, 1, nullptr, nullptr, pb_written);
    // A side file of an earlier cut holds at most a descriptor: it goes.
    FM_FILE_INFO_T fi{};
    int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, side.get(), &fi);
    if (rc == FMR_OK) {
        if (tvmw::fm::type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE || fi.ui8_size > kDescSize) return FMR_EXIST;
        rc = x_fm_delete_file(NULL_HANDLE, side.get());
        if (rc != FMR_OK) return rc;
    }
    rc = write_desc(FM_MFW_KIND_SEPARATE, side.get(), ps_pattern, ui4_count, 1, nullptr, nullptr, nullptr);
    if (rc == FMR_OK) {
        *pb_written = true;
        rc = x_fm_rename(NULL_HANDLE, side.get(), NULL_HANDLE, ps_path);
        if (rc == FMR_OK) return FMR_OK;
    }
    (void)x_fm_delete_file(NULL_HANDLE, side.get());  // may be gone already; never the series' name
    return rc;
}

bool tvmw::fm::mfw::still_part(const FM_FILE_INFO_T &fi, const Part &p, bool renumbers) {
    if (tvmw::fm::type_of(fi.ui4_mode) != FM_MODE_TYPE_FILE) return false;
    return fi.ui4_inode == p.ui4_inode || (renumbers && fi.ui8_size == p.ui8_size);
}

Probe tvmw::fm::mfw::probe(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_complete, FM_MFW_INFO_T *pt_info,
                           int32_t *pi4_rc) {
    *pb_complete = 0;
    HANDLE_T h = NULL_HANDLE;
    *pi4_rc = x_fm_open(h_dir, ps_path, FM_OPEN_READ, 0777, 0, &h);
    if (*pi4_rc != FMR_OK) return unopened(h_dir, ps_path, *pi4_rc);
    uint8_t buf[kDescSize];
    uint32_t got = 0, total = 0;
    int32_t rc = FMR_OK;
    while (total < kDescSize && (rc = x_fm_read(h, buf + total, kDescSize - total, &got)) == FMR_OK && got > 0)
        total += got;
    if (rc != FMR_OK && rc != FMR_EOF) {
        // A file whose first bytes cannot be read may be a series: only what
        // is no file at all (a device node that refuses reads) is plain.
        FM_FILE_INFO_T fi{};
        bool file = x_fm_get_info_by_handle(h, &fi) != FMR_OK || type_of(fi.ui4_mode) == FM_MODE_TYPE_FILE;
        (void)x_fm_close(h);  // opened read-only: nothing to lose
        *pi4_rc = file ? FMR_CORE : FMR_OK;
        return file ? Probe::kFailed : Probe::kPlain;
    }
    (void)x_fm_close(h);  // opened read-only: nothing to lose
    Desc d;
    if (total != kDescSize || !decode(buf, &d)) return Probe::kPlain;  // an ordinary file

    char *path = absolute(h_dir, ps_path);
    char *dir = nullptr, *pattern = nullptr;
    if (path != nullptr) {
        const char *slash = std::strrchr(path, '/');
        dir = dup_n(path, static_cast<size_t>(slash - path) + 1);
        pattern = dup_n(d.s_pattern, d.ui1_len);
    }
    rc = dir == nullptr || pattern == nullptr ? FMR_CORE : FMR_OK;
    uint8_t complete = 1;
    for (uint32_t i = 0; rc == FMR_OK && i < d.ui4_count; ++i) {
        char *part = _fm_mfw_part_path(dir, pattern, i);
        if (part == nullptr) {
            rc = FMR_CORE;
            break;
        }
        FM_FILE_INFO_T fi;
        int32_t lrc = x_fm_get_info_by_name(NULL_HANDLE, part, &fi);
        x_mem_free(part);
        if (lrc == FMR_NO_ENTRY) {
            complete = 0;
            break;
        }
        if (lrc != FMR_OK) rc = lrc;
    }
    *pi4_rc = rc;
    if (rc == FMR_OK) *pb_complete = complete;
    if (rc == FMR_OK && pt_info != nullptr) {
        pt_info->ui4_kind = d.ui1_separate ? FM_MFW_KIND_SEPARATE : FM_MFW_KIND_IN_PART0;
        pt_info->ui4_part_count = d.ui4_count;
        pt_info->ps_dir = dir;
        pt_info->ps_pattern = pattern;
        pt_info->ps_desc_path = path;
        return Probe::kSeries;
    }
    x_mem_free(path);
    x_mem_free(dir);
    x_mem_free(pattern);
    return rc == FMR_OK ? Probe::kSeries : Probe::kFailed;
}

extern "C" int32_t _fm_mfw_read_desc(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_multi, uint8_t *pb_complete,
                                     FM_MFW_INFO_T *pt_info) {
    if (ps_path == nullptr || pb_multi == nullptr || pb_complete == nullptr) return FMR_ARG;
    int32_t rc = FMR_OK;
    *pb_multi = probe(h_dir, ps_path, pb_complete, pt_info, &rc) == Probe::kSeries ? 1 : 0;
    return rc;
}

PartPaths::PartPaths(const FM_MFW_INFO_T &t) : ps_pattern_(t.ps_pattern) {
    if (t.ps_dir == nullptr || t.ps_pattern == nullptr) return;
    z_dir_ = std::strlen(t.ps_dir);
    while (z_dir_ > 0 && t.ps_dir[z_dir_ - 1] == '/') --z_dir_;
    z_size_ = z_dir_ + 1 + FM_MFW_PATTERN_MAX + 32;
    ps_buf_ = static_cast<char *>(x_mem_alloc(z_size_));
    if (ps_buf_ == nullptr) return;
    std::memcpy(ps_buf_, t.ps_dir, z_dir_);
    ps_buf_[z_dir_] = '/';
}

PartPaths::~PartPaths() { x_mem_free(ps_buf_); }

const char *PartPaths::at(uint32_t i) {
    if (ps_buf_ == nullptr || !part_name(ps_pattern_, i, ps_buf_ + z_dir_ + 1, z_size_ - z_dir_ - 1)) return nullptr;
    return ps_buf_;
}

extern "C" int32_t _fm_mfw_delete_files(const FM_MFW_INFO_T *t) {
    if (t == nullptr) return FMR_ARG;
    return delete_files(*t, nullptr, 0);
}

int32_t tvmw::fm::mfw::delete_files(const FM_MFW_INFO_T &tr, const Part *known, uint32_t n_known) {
    const FM_MFW_INFO_T *t = &tr;
    PartPaths paths(*t);
    if (!paths.ok()) return FMR_CORE;
    // The count comes from the stick: the series ends at its first missing
    // part, as reading the descriptor finds it (a count of 2^32 - 1 must not
    // cost 2^32 lookups). Nothing is deleted before every part is found.
    uint32_t n = 0;
    for (; n < t->ui4_part_count; ++n) {
        const char *part = paths.at(n);
        if (part == nullptr) return FMR_INVAL;
        FM_FILE_INFO_T fi{};
        const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, part, &fi);
        if (rc == FMR_NO_ENTRY) break;
        if (rc != FMR_OK) return rc;
    }
    if (n == t->ui4_part_count) {
        const int32_t rc = delete_strays(*t, n);
        if (rc != FMR_OK) return rc;
    }
    // The last part first and the descriptor last: a delete stopped halfway
    // leaves a series that is still found by its descriptor, and deleting
    // it again finishes the work.
    const bool renumbers = n_known > 0 && volume_renumbers(t->ps_dir);
    for (uint32_t i = n; i-- > 0;) {
        if (i < n_known) {
            // A known part's name holding another file: the user's, kept.
            FM_FILE_INFO_T fi{};
            const int32_t rc = x_fm_get_info_by_name(NULL_HANDLE, paths.at(i), &fi);
            if (rc == FMR_NO_ENTRY) continue;
            if (rc != FMR_OK) return rc;
            if (!still_part(fi, known[i], renumbers)) continue;
        }
        const int32_t rc = x_fm_delete_file(NULL_HANDLE, paths.at(i));
        if (rc != FMR_OK && rc != FMR_NO_ENTRY) return rc;
    }
    if (t->ui4_kind == FM_MFW_KIND_SEPARATE && t->ps_desc_path != nullptr) {
        const int32_t rc = x_fm_delete_file(NULL_HANDLE, t->ps_desc_path);
        if (rc != FMR_OK && rc != FMR_NO_ENTRY) return rc;
    }
    return FMR_OK;
}

int32_t tvmw::fm::mfw::delete_strays(const FM_MFW_INFO_T &t, uint32_t first) {
    PartPaths paths(t);
    if (!paths.ok()) return FMR_CORE;
    for (uint32_t i = first; i != UINT32_MAX; ++i) {
        const char *part = paths.at(i);
        if (part == nullptr) return FMR_INVAL;
        const int32_t rc = x_fm_delete_file(NULL_HANDLE, part);
        // A folder of that name is no part: the strays end before it.
        if (rc == FMR_NO_ENTRY || rc == FMR_IS_DIR) return FMR_OK;
        if (rc != FMR_OK) return rc;
    }
    return FMR_OK;
}
