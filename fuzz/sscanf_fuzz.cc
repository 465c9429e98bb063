// The formatted input engine on arbitrary formats and inputs. The fuzz input
// is the format, a NUL byte, then the text to read. Every conversion gets its
// own buffer, as long as the text (plus room for a NUL or a long double), so
// any store outside it is an overflow the sanitizers report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "x_clib.h"

namespace {

constexpr int kArgs = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto *p = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(std::memchr(p, '\0', size));
    if (nul == nullptr) return 0;
    std::string fmt(p, nul);
    std::string text(nul + 1, p + size);
    text = text.c_str();  // up to its first NUL, as a C string would be
    // Each directive starts with '%', so this bounds the pointers it can take.
    size_t directives = 0;
    for (char c : fmt) directives += c == '%';
    if (directives >= kArgs) return 0;

    std::vector<std::vector<char>> bufs(kArgs, std::vector<char>(text.size() + 1 + sizeof(long double) + 8));
    void *a[kArgs];
    for (int i = 0; i < kArgs; ++i) a[i] = bufs[i].data();
    int32_t r =
        x_sscanf(text.c_str(), fmt.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                 a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25],
                 a[26], a[27], a[28], a[29], a[30], a[31], a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39],
                 a[40], a[41], a[42], a[43], a[44], a[45], a[46], a[47], a[48], a[49], a[50], a[51], a[52], a[53],
                 a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61], a[62], a[63]);
    if (r < 0 || static_cast<size_t>(r) > directives) std::abort();
    return 0;
}
