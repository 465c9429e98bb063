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

std::string blkid_label(const char *text, size_t len, const char *dev) {
    if (text == nullptr || dev == nullptr) return std::string();
    size_t dlen = std::strlen(dev);
    size_t pos = 0;
    while (pos < len) {
        const char *line = text + pos;
        const void *nl = std::memchr(line, '\n', len - pos);
        size_t llen = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - line) : len - pos;
        pos += llen + 1;
        if (llen <= dlen || std::memcmp(line, dev, dlen) != 0 || line[dlen] != ':') continue;
        static constexpr char kKey[] = "LABEL=\"";
        constexpr size_t kKeyLen = sizeof kKey - 1;
        size_t start = dlen + 2;
        if (llen < start + kKeyLen || std::memcmp(line + start, kKey, kKeyLen) != 0) return std::string();
        start += kKeyLen;
        const void *q = std::memchr(line + start, '"', llen - start);
        size_t end = q != nullptr ? static_cast<size_t>(static_cast<const char *>(q) - line) : llen;
        std::string label(line + start, end - start);
        // A NUL inside the output would end the text early anywhere else.
        size_t nul = label.find('\0');
        if (nul != std::string::npos) label.resize(nul);
        return label;
    }
    return std::string();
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
    if (ui4_fs_type == FM_TYPE_FAT && !label.empty() && !fat_label_to_utf8(&label)) {
        if (*pui4_size > 0) ps_buf[0] = '\0';
        return FMR_OK;
    }
    return deliver_label(label, ps_buf, pui4_size);
}
