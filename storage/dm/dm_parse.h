// Readers of what the kernel and a USB stick hand the device manager:
// hot-plug messages, the disk statistics, the USB devices file and the
// usb-storage host file. All of it is outside input: every reader is
// bounded by the length it is given and checks each name it passes on.
#ifndef TVMW_STORAGE_DM_PARSE_H
#define TVMW_STORAGE_DM_PARSE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvmw::dm {

// A queued message: the received text, NUL-filled after its length.
constexpr size_t kMsgSize = 1024;
// Longest device name: "/mnt/usb/" + name and "/dev/" + name fit 32 bytes.
constexpr size_t kNameMax = 22;

enum class UeventKind { kOther, kAdd, kRemove, kChange };

// What the listener forwards: "add@/block/sd...", "remove@/block/sd..."
// and "change@/..."; anything else is kOther.
UeventKind uevent_kind(const char *msg, size_t len);

// A device name that may become a path component, a mount point and a
// device node: 1 to 22 of [A-Za-z0-9_-].
bool dev_name_ok(const std::string &name);

// The device name of an "add@/block/" or "remove@/block/" message: what
// follows the disk's name and a '/', else the disk's name. Empty when the
// message is neither or the name is not a sound one.
std::string uevent_dev_name(const char *msg, size_t len);

// The value of the first "KEY=value" string after the message's first
// string; false when there is none or the first string does not end
// within 1023 bytes.
bool uevent_var(const char *msg, size_t len, const char *key, std::string *value);

// The 0-based USB port of the first "/usbN/" (N one of '1'-'9') of a
// device path; false when there is none.
bool usb_port_of(const char *path, uint8_t *port);

// The "sd" names of a diskstats text that are sound device names, in
// order (whole disks and partitions alike).
std::vector<std::string> diskstats_sd_names(const char *text, size_t len);

// Counts of a USB devices file: lines with "Lev=00" (root hubs) and
// interface lines ("I:") of a class other than 08 (mass storage) and 09
// (hub).
struct UsbCounts {
    uint32_t ui4_root_hubs = 0;
    uint32_t ui4_other_ifs = 0;
};
UsbCounts usb_devices_counts(const char *text, size_t len);

// The product of a usb-storage host file: the text of its last
// "      Product:" line without its line end, at most 39 bytes.
std::string usb_storage_product(const char *text, size_t len);

// A directory that a core pattern may name: absolute, without '%' (which
// would add specifiers), blanks or control characters (which split it),
// and not beginning with '|' (which pipes every core into a program).
bool core_dir_ok(const std::string &dir);

// A whole small file (at most cap bytes); false when it cannot be opened.
bool read_small_file(const std::string &path, size_t cap, std::string *out);

}  // namespace tvmw::dm

#endif
