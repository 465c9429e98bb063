// Readers of hot-plug messages and the kernel's device files.
#include "storage/dm/dm_parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvmw::dm {
namespace {

// The length test comes first, so memcmp never reads past len; text shorter than the prefix simply
// does not match.
bool starts(const char *s, size_t len, const char *prefix) {
    size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(s, prefix, n) == 0;
}

// The length of the first string, bounded by len.
size_t first_len(const char *msg, size_t len) {
    // Without a NUL the result is len itself, which uevent_var takes as the sign of an
    // unterminated string.
    const void *nul = std::memchr(msg, '\0', len);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - msg) : len;
}

// Calls fn(line, line_len) for every line of a text.
template <typename Fn>
void each_line(const char *text, size_t len, Fn fn) {
    // A last line without a newline is still passed on, while a newline at the very end adds no
    // empty line: "a\nb" and "a\nb\n" both give two calls. A '\r' stays in the line, so the
    // callbacks deal with it.
    size_t i = 0;
    while (i < len) {
        const void *nl = std::memchr(text + i, '\n', len - i);
        size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - text) : len;
        fn(text + i, end - i);
        i = end + 1;
    }
}

bool contains(const char *s, size_t len, const char *needle) {
    size_t n = std::strlen(needle);
    // Written as i + n <= len because len - n would wrap round for a needle longer than the text.
    for (size_t i = 0; i + n <= len; ++i) {
        if (std::memcmp(s + i, needle, n) == 0) return true;
    }
    return false;
}

}  // namespace

UeventKind uevent_kind(const char *msg, size_t len) {
    if (msg == nullptr) return UeventKind::kOther;
    // Adds and removes count only for sd disks and their partitions, but a change counts for
    // whatever device path follows.
    if (starts(msg, len, "add@/block/sd")) return UeventKind::kAdd;
    if (starts(msg, len, "remove@/block/sd")) return UeventKind::kRemove;
    if (starts(msg, len, "change@/")) return UeventKind::kChange;
    return UeventKind::kOther;
}

// mount_dev appends the name to "/mnt/usb/" and "/dev/", so neither '/' nor '.' may pass: the name
// then stays a single entry of those directories.
bool dev_name_ok(const std::string &name) {
    if (name.empty() || name.size() > kNameMax) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string uevent_dev_name(const char *msg, size_t len) {
    if (msg == nullptr) return std::string();
    size_t first = first_len(msg, len);
    size_t skip;
    if (starts(msg, first, "add@/block/")) {
        skip = 11;
    } else if (starts(msg, first, "remove@/block/")) {
        skip = 14;
    } else {
        return std::string();
    }
    // Bounded before any check: a path of any length costs one copy of at
    // most a sound name's length plus what tells it is too long.
    std::string rest(msg + skip, first - skip);
    // A partition comes as disk/partition: "sda/sda1" gives "sda1", and a plain "sda" is kept
    // whole. A deeper path leaves a '/' in the name, which dev_name_ok refuses.
    size_t slash = rest.find('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    return dev_name_ok(name) ? name : std::string();
}

// The key must carry its own '=', as in "PHYSDEVPATH=", since the value starts right after the
// key's length. The first match wins, and value is left alone when nothing matches.
bool uevent_var(const char *msg, size_t len, const char *key, std::string *value) {
    if (msg == nullptr || key == nullptr) return false;
    if (len > kMsgSize - 1) len = kMsgSize - 1;
    size_t first = first_len(msg, len);
    if (first >= len) return false;  // the first string does not end in the message
    size_t klen = std::strlen(key);
    size_t i = first + 1;
    while (i < len) {
        size_t n = first_len(msg + i, len - i);
        // An empty string ends the list of variables.
        if (n == 0) break;
        if (n >= klen && std::memcmp(msg + i, key, klen) == 0) {
            value->assign(msg + i + klen, n - klen);
            return true;
        }
        i += n + 1;
    }
    return false;
}

bool usb_port_of(const char *path, uint8_t *port) {
    if (path == nullptr) return false;
    for (const char *p = std::strstr(path, "/usb"); p != nullptr; p = std::strstr(p + 1, "/usb")) {
        char c = p[4];
        // p[4] is at worst the terminator, and p[5] is read only once p[4] is known to be a digit.
        // "/usb12/" is passed over, and the search goes on.
        if (c >= '1' && c <= '9' && p[5] == '/') {
            *port = static_cast<uint8_t>(c - '1');
            return true;
        }
    }
    return false;
}

std::vector<std::string> diskstats_sd_names(const char *text, size_t len) {
    std::vector<std::string> out;
    each_line(text, len, [&](const char *line, size_t n) {
        // major minor name ...: the third blank-separated field.
        size_t i = 0;
        for (int field = 0; field < 2; ++field) {
            while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
            // This return leaves the callback alone: a line without two leading numbers is skipped
            // and the next one is still read.
            if (i == n || line[i] < '0' || line[i] > '9') return;
            while (i < n && line[i] >= '0' && line[i] <= '9') ++i;
        }
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        std::string name(line + start, i - start);
        if (name.compare(0, 2, "sd") == 0 && dev_name_ok(name)) out.push_back(name);
    });
    return out;
}

UsbCounts usb_devices_counts(const char *text, size_t len) {
    UsbCounts c;
    each_line(text, len, [&](const char *line, size_t n) {
        if (contains(line, n, "Lev=00")) ++c.ui4_root_hubs;
        // An interface line counts only when it names neither of these two classes.
        if (starts(line, n, "I:") && !contains(line, n, "Cls=08") && !contains(line, n, "Cls=09")) ++c.ui4_other_ifs;
    });
    return c;
}

std::string usb_storage_product(const char *text, size_t len) {
    static constexpr char kPrefix[] = "      Product:";
    std::string product;
    each_line(text, len, [&](const char *line, size_t n) {
        if (!starts(line, n, kPrefix)) return;
        size_t skip = sizeof kPrefix - 1;
        size_t take = n - skip;
        while (take > 0 && line[skip + take - 1] == '\r') --take;
        if (take > 39) take = 39;
        // assign replaces the earlier text, so the last matching line wins. The blank after the
        // colon is kept and counts towards the 39 characters.
        product.assign(line + skip, take);
        // What a C string cannot hold ends the text.
        size_t nul = product.find('\0');
        if (nul != std::string::npos) product.resize(nul);
    });
    return product;
}

bool core_dir_ok(const std::string &dir) {
    if (dir.empty() || dir[0] != '/') return false;
    for (unsigned char c : dir) {
        // The directory ends up in the kernel's core pattern, where '%' starts a specifier. As c
        // is unsigned, bytes above 0x7F pass.
        if (c == '%' || c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// True says only that the file could be opened; a read error ends the text just as the end of the
// file does. When the open fails, out keeps its old content.
bool read_small_file(const std::string &path, size_t cap, std::string *out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buf[4096];
    while (out->size() < cap) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    // Whole chunks are appended, so the loop can overshoot: with a cap of 5000, two full reads
    // give 8192 bytes, cut back to 5000 here.
    if (out->size() > cap) out->resize(cap);
    ::close(fd);
    return true;
}

}  // namespace tvmw::dm
