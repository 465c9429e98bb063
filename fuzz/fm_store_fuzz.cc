// Headers the storage layer reads from removable media and flash: the
// multi-part descriptor and the raw object store's header. The first byte
// picks the format. A descriptor that passes names every part inside its
// own directory; a store header that passes keeps every object inside the
// storage without overlaps, and reads back the same after being written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "storage/mfw/fm_mfw_desc.h"
#include "storage/raw/fs_raw_priv.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void fuzz_desc(const uint8_t *data, size_t size) {
    uint8_t buf[tvmw::fm::mfw::kDescSize] = {};
    std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
    tvmw::fm::mfw::Desc d;
    if (!tvmw::fm::mfw::decode(buf, &d)) return;
    check(d.ui1_len >= 1 && d.ui1_len <= FM_MFW_PATTERN_MAX);
    check(tvmw::fm::mfw::pattern_ok(d.s_pattern, d.ui1_len));
    uint32_t idx = size > sizeof buf + 4 ? data[sizeof buf] | static_cast<uint32_t>(data[sizeof buf + 1]) << 8 |
                                               static_cast<uint32_t>(data[sizeof buf + 2]) << 16 |
                                               static_cast<uint32_t>(data[sizeof buf + 3]) << 24
                                         : d.ui4_count;
    char name[FM_MFW_PATTERN_MAX + 32];
    check(tvmw::fm::mfw::part_name(d.s_pattern, idx, name, sizeof name));
    check(std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0);
    uint8_t again[tvmw::fm::mfw::kDescSize];
    check(tvmw::fm::mfw::encode(d.ui1_separate ? FM_MFW_KIND_SEPARATE : FM_MFW_KIND_IN_PART0, d.s_pattern, d.ui4_count,
                                again));
    check(std::memcmp(again, buf, 18) == 0 && std::memcmp(again + 19, buf + 19, 1u + d.ui1_len) == 0);
}

void fuzz_raw(const uint8_t *data, size_t size) {
    uint8_t buf[tvmw::fm::raw::kHdrSize] = {};
    std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
    FS_RAW_HDR_T h;
    if (tvmw::fm::raw::decode(buf, &h) != FS_RAWR_OK) return;
    check(h.ui2_capacity == FS_RAW_MAX_OBJS && h.ui2_count <= h.ui2_capacity && h.ui2_hdr_size == 1024);
    uint64_t end = 0;
    for (uint32_t i = 0; i < FS_RAW_MAX_OBJS; ++i) {
        const FS_RAW_ENTRY_T &e = h.at_entries[i];
        check(tvmw::fm::raw::in_use(e) == (i < h.ui2_count));
        if (!tvmw::fm::raw::in_use(e)) continue;
        check(e.ui4_pos >= end);
        end = static_cast<uint64_t>(e.ui4_pos) + tvmw::fm::raw::obj_size(e);
        check(end <= h.ui4_total - 1024ull);
    }
    uint8_t out[tvmw::fm::raw::kHdrSize];
    tvmw::fm::raw::encode(h, h.ui4_magic, out);
    FS_RAW_HDR_T back;
    check(tvmw::fm::raw::decode(out, &back) == FS_RAWR_OK);
    check(back.ui4_magic == h.ui4_magic && back.ui4_total == h.ui4_total && back.ui4_storage == h.ui4_storage &&
          back.ui2_count == h.ui2_count);
    check(std::memcmp(back.at_entries, h.at_entries, sizeof h.at_entries) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        fuzz_raw(data + 1, size - 1);
    } else {
        fuzz_desc(data + 1, size - 1);
    }
    return 0;
}
