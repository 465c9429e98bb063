// Outside text the file manager parses: label paths (normalised in place)
// and blkid output (a stick's label). The first input byte picks the
// parser. Normalising must give a path of no more bytes, without '//',
// "." or ".." components, and be idempotent; the label reader must answer
// a part of its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/fm_label_path.h"
#include "storage/fm_vol_label.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

void fuzz_label_path(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.substr(0, in.find('\0'));
    std::string buf = in;
    size_t n = tvmw::fm::normalize_label_path(buf.data());
    check(n == std::strlen(buf.c_str()));
    check(n >= 1 && n <= in.size() + 1);
    std::string out(buf.c_str());
    check(out.find("//") == std::string::npos);
    for (const char *bad : {"/./", "/../"}) check(("/" + out + "/").find(bad) == std::string::npos);
    std::string again = out;
    check(tvmw::fm::normalize_label_path(again.data()) == n && std::strcmp(again.c_str(), out.c_str()) == 0);
}

void fuzz_blkid(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    std::string label = tvmw::fm::blkid_label(text, size, "/dev/sda1");
    check(label.size() <= size);
    check(label.find('"') == std::string::npos && label.find('\n') == std::string::npos);
    if (!label.empty()) check(std::string(text, size).find(label) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        fuzz_blkid(data + 1, size - 1);
    } else {
        fuzz_label_path(data + 1, size - 1);
    }
    return 0;
}
