// What the device manager reads from outside: kernel hot-plug messages
// and the USB devices, usb-storage and diskstats files. The first byte
// picks the reader. A name that comes out must be one that can be a path
// component under "/mnt/usb" and "/dev"; nothing may read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/dm/dm_parse.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void check_name(const std::string &name) {
    check(tvmw::dm::dev_name_ok(name));
    check(name.find('/') == std::string::npos && name != "." && name != "..");
}

void fuzz_uevent(const uint8_t *data, size_t size) {
    // An exact-size copy, so that any read past the message shows.
    std::vector<char> msg(data, data + size);
    const char *m = msg.data();
    (void)tvmw::dm::uevent_kind(m, size);  // any kind will do
    std::string name = tvmw::dm::uevent_dev_name(m, size);
    if (!name.empty()) check_name(name);
    std::string value;
    if (tvmw::dm::uevent_var(m, size, "PHYSDEVPATH=", &value)) {
        check(value.size() < tvmw::dm::kMsgSize);
        std::string path = value;  // terminated copy for the port reader
        uint8_t port = 0;
        if (tvmw::dm::usb_port_of(path.c_str(), &port)) check(port <= 8);
    }
    if (tvmw::dm::uevent_var(m, size, "DEVPATH=", &value)) check(value.size() < tvmw::dm::kMsgSize);
}

void fuzz_files(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    tvmw::dm::UsbCounts c = tvmw::dm::usb_devices_counts(text.data(), size);
    check(c.ui4_root_hubs <= size && c.ui4_other_ifs <= size);
    std::string product = tvmw::dm::usb_storage_product(text.data(), size);
    check(product.size() < 40 && product.find('\n') == std::string::npos);
    for (const std::string &name : tvmw::dm::diskstats_sd_names(text.data(), size)) {
        check_name(name);
        check(name.compare(0, 2, "sd") == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        fuzz_files(data + 1, size - 1);
    } else {
        fuzz_uevent(data + 1, size - 1);
    }
    return 0;
}
