// Memory functions of the C-library layer. A NULL destination with bytes to
// write means a caller's state is already broken: stop the set rather than
// let it scribble over page zero.
#include <cstring>

#include "dbg/dbg_output.h"
#include "x_clib.h"
#include "x_dbg.h"

namespace {

constexpr uint32_t kNullDestination = ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x80);
static_assert(kNullDestination == 0x00310080u, "fatal-stop code of a NULL destination");

[[noreturn]] void null_destination(uint32_t ui4_line) { tvmw::dbg::fatal_stop("mem_util", ui4_line, kNullDestination); }

}  // namespace

extern "C" {

void *x_memcpy(void *pv_to, const void *pv_from, size_t z_len) {
    if (z_len == 0) return pv_to;
    if (pv_to == nullptr) null_destination(__LINE__);
    return std::memcpy(pv_to, pv_from, z_len);
}

void *x_memmove(void *pv_to, const void *pv_from, size_t z_len) {
    if (z_len == 0) return pv_to;
    if (pv_to == nullptr) null_destination(__LINE__);
    return std::memmove(pv_to, pv_from, z_len);
}

void *x_memset(void *pv_to, uint8_t ui1_c, size_t z_len) {
    if (z_len == 0) return pv_to;
    if (pv_to == nullptr) null_destination(__LINE__);
    return std::memset(pv_to, ui1_c, z_len);
}

int32_t x_memcmp(const void *pv_a, const void *pv_b, size_t z_len) {
    if (z_len == 0) return 0;
    if (pv_a == nullptr) return pv_b == nullptr ? 0 : -1;
    if (pv_b == nullptr) return 1;
    const auto *a = static_cast<const uint8_t *>(pv_a);
    const auto *b = static_cast<const uint8_t *>(pv_b);
    for (size_t i = 0; i < z_len; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// The byte's unsigned value is compared with c as given, so a c outside
// 0..255 (a negative one in particular) never matches.
void *x_memchr(const void *pv_mem, int32_t i4_c, size_t z_len) {
    if (pv_mem == nullptr || i4_c < 0 || i4_c > 0xFF) return nullptr;
    return const_cast<void *>(std::memchr(pv_mem, i4_c, z_len));
}

void *x_memrchr(const void *pv_mem, int32_t i4_c, size_t z_len) {
    if (pv_mem == nullptr || i4_c < 0 || i4_c > 0xFF) return nullptr;
    return const_cast<void *>(memrchr(pv_mem, i4_c, z_len));
}

}  // extern "C"
