// Volume labels: "busybox blkid <device>" into a private output file, the
// device's line read back.
#include "storage/fm_vol_label.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/storage.h"
#include "storage/fm_internal.h"
#include "x_uc_str.h"

namespace tvmw::fm {

int32_t default_encoding();

namespace {

constexpr uint32_t kBlkidSecs = 10;
constexpr size_t kMaxOutput = 64 * 1024;
constexpr uint32_t kLabelUnits = 12;

// A FAT label is stored in the set's default encoding: it becomes UTF-8
// (at most the units a FAT label has room for). False when either step of
// the conversion fails.
bool fat_label_to_utf8(std::string *label) {
    // One unit more than a FAT label holds, for the terminator.
    UTF16_T w2s[kLabelUnits + 1] = {};
    uint32_t used = 0, units = kLabelUnits;
    int32_t rc = x_multi_byte_to_unicode_ex(label->data(), static_cast<uint32_t>(label->size()), &used,
                                            static_cast<uint32_t>(default_encoding()), w2s, &units);
    if (rc != 0) {
        FM_DBG("%s, x_multi_byte_to_unicode_ex() return %ld\n", "fm_get_volume_label_by_dev", static_cast<long>(rc));
        return false;
    }
    w2s[units < kLabelUnits ? units : kLabelUnits] = 0;
    // Four bytes per unit cover every character (a pair of units is one of
    // four bytes), plus the terminator.
    char utf8[kLabelUnits * 4 + 1];
    rc = x_uc_w2s_to_ps(w2s, utf8, sizeof utf8);
    if (rc != 0) {
        FM_DBG("%s, x_uc_w2s_to_ps() return %ld\n", "fm_get_volume_label_by_dev", static_cast<long>(rc));
        return false;
    }
    label->assign(utf8);
    return true;
}

// A label blkid printed from the volume's UTF-16 (exFAT, NTFS) as UTF-8 the
// host can show: blkid writes a character beyond the basic plane as its two
// surrogates, three bytes each, which become the character's four bytes;
// any other byte that starts no valid character becomes U+FFFD.
std::string unicode_label_to_utf8(const std::string &in) {
    auto cont = [&](size_t i) { return i < in.size() && (static_cast<uint8_t>(in[i]) & 0xC0) == 0x80; };
    auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = byte(i);
        size_t len = 0;
        if (b < 0x80) {
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            const uint8_t b1 = byte(i + 1);
            if (b == 0xED && b1 >= 0xA0 && b1 <= 0xAF && i + 5 < in.size() && byte(i + 3) == 0xED &&
                byte(i + 4) >= 0xB0 && byte(i + 4) <= 0xBF && cont(i + 5)) {
                // A high and a low surrogate: one character of four bytes.
                const uint32_t hi = 0xD000u | ((b1 & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
                const uint32_t lo = 0xD000u | ((byte(i + 4) & 0x3Fu) << 6) | (byte(i + 5) & 0x3Fu);
                const uint32_t cp = 0x10000u + ((hi - 0xD800u) << 10) + (lo - 0xDC00u);
                out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                i += 6;
                continue;
            }
            const bool overlong = b == 0xE0 && b1 < 0xA0, surrogate = b == 0xED && b1 >= 0xA0;
            len = overlong || surrogate ? 0 : 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const uint8_t b1 = byte(i + 1);
            len = (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F) ? 0 : 4;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(in, i, len);
        i += len;
    }
    return out;
}

// The label into the caller's buffer, always terminated inside its size.
// One that does not fit answers -23 with the size it needs, the buffer
// holding what fits cut before a character that would be split.
int32_t deliver_label(const std::string &label, char *ps_buf, uint32_t *pui4_size) {
    const auto len = static_cast<uint32_t>(label.size());
    if (len < *pui4_size) {
        std::memcpy(ps_buf, label.c_str(), len + 1);
        return FMR_OK;
    }
    if (*pui4_size > 0) {
        uint32_t keep = *pui4_size - 1;
        while (keep > 0 && (static_cast<uint8_t>(label[keep]) & 0xC0) == 0x80) --keep;  // a continuation byte
        std::memcpy(ps_buf, label.data(), keep);
        ps_buf[keep] = '\0';
    }
    *pui4_size = len + 1;
    return FMR_BUF_TOO_SMALL;
}

}  // namespace

namespace {

// The device's line of blkid output (without its end); false when none.
bool blkid_line(const char *text, size_t len, const char *dev, std::string *out) {
    if (text == nullptr || dev == nullptr) return false;
    size_t dlen = std::strlen(dev);
    size_t pos = 0;
    while (pos < len) {
        const char *line = text + pos;
        const void *nl = std::memchr(line, '\n', len - pos);
        size_t llen = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - line) : len - pos;
        pos += llen + 1;
        if (llen <= dlen || std::memcmp(line, dev, dlen) != 0 || line[dlen] != ':') continue;
        out->assign(line, llen);
        return true;
    }
    return false;
}

}  // namespace

std::string blkid_label(const char *text, size_t len, const char *dev) {
    std::string line;
    if (!blkid_line(text, len, dev, &line)) return std::string();
    static constexpr char kKey[] = "LABEL=\"";
    constexpr size_t kKeyLen = sizeof kKey - 1;
    size_t start = std::strlen(dev) + 2;
    if (line.size() < start + kKeyLen || line.compare(start, kKeyLen, kKey) != 0) return std::string();
    start += kKeyLen;
    size_t end = line.find('"', start);
    std::string label = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A NUL inside the output would end the text early anywhere else.
    size_t nul = label.find('\0');
    if (nul != std::string::npos) label.resize(nul);
    return label;
}

std::string blkid_type(const char *text, size_t len, const char *dev) {
    std::string line;
    if (!blkid_line(text, len, dev, &line)) return std::string();
    static constexpr char kKey[] = " TYPE=\"";
    size_t at = line.rfind(kKey);
    if (at == std::string::npos || line.size() < at + sizeof kKey || line.back() != '"') return std::string();
    at += sizeof kKey - 1;
    return line.substr(at, line.size() - 1 - at);
}

}  // namespace tvmw::fm

extern "C" int32_t fm_get_volume_label_by_dev(const char *ps_dev_path, uint32_t ui4_fs_type, char *ps_buf,
                                              uint32_t *pui4_size) {
    using namespace tvmw::fm;
    if (ps_dev_path == nullptr || ps_buf == nullptr || pui4_size == nullptr) return FMR_ARG;
    const auto &plat = tvmw::platform::storage_platform();
    std::string dev = tvmw::platform::storage_real_path(ps_dev_path);
    if (dev.empty()) return FMR_INVAL;
    // A private output file per call: concurrent callers never share one,
    // and nobody can plant a link in its place.
    std::string out = plat.tmp_dir + "/blkid-XXXXXX";
    int fd = mkostemp(out.data(), O_CLOEXEC);
    if (fd < 0) return FMR_INVAL;
    std::string busybox = plat.busybox;
    char arg_blkid[] = "blkid";
    char *argv[] = {busybox.data(), arg_blkid, dev.data(), nullptr};
    if (fm_spawn_with_time_out(argv, out.c_str(), kBlkidSecs) != 0) {
        FM_DBG("blkid time out.\n");
        (void)close(fd);
        (void)unlink(out.c_str());
        if (*pui4_size > 0) ps_buf[0] = '\0';
        return FMR_OK;
    }
    std::string text;
    char chunk[4096];
    ssize_t n;
    while (text.size() < kMaxOutput && (n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
    (void)close(fd);
    (void)unlink(out.c_str());  // the output is read
    std::string label = blkid_label(text.data(), text.size(), dev.c_str());
    // exFAT shares FAT's type code, yet its label is Unicode on the volume
    // and blkid prints it as UTF-8 already.
    bool unicode = blkid_type(text.data(), text.size(), dev.c_str()) == "exfat";
    if (ui4_fs_type == FM_TYPE_FAT && !unicode) {
        if (!label.empty() && !fat_label_to_utf8(&label)) {
            if (*pui4_size > 0) ps_buf[0] = '\0';
            return FMR_OK;
        }
    } else {
        label = unicode_label_to_utf8(label);
    }
    return deliver_label(label, ps_buf, pui4_size);
}
