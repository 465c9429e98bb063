// Identity texts of the set: built-in build name, customer and version, and
// the model name and serial number that the host sets once at start-up.
#include "x_sys_info.h"
#include "util/sys_info_internal.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

// The product's build configuration chooses the built-in texts.
#ifndef TVMW_SYS_BUILD_NAME
#define TVMW_SYS_BUILD_NAME "tvmw"
#endif
#ifndef TVMW_SYS_CUSTOMER
#define TVMW_SYS_CUSTOMER "reference"
#endif
#ifndef TVMW_SYS_VERSION
#define TVMW_SYS_VERSION "0.0.0"
#endif

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kAlreadySet = -2;
constexpr int32_t kInvArg = -3;
constexpr int32_t kNoRoom = -4;

struct SetOnceText {
    std::atomic<const char *> text{nullptr};
    bool set = false;      // under g_set_mutex
    char *heap = nullptr;  // the copy, when it came from the system allocator
};

SetOnceText g_model_name;
SetOnceText g_serial_number;
std::mutex g_set_mutex;

int32_t set_text(SetOnceText &value, const char *ps_text, void **ppv_addr, uint32_t *pui4_size) {
    std::lock_guard<std::mutex> guard(g_set_mutex);
    if (value.set) return kAlreadySet;
    if (ppv_addr == nullptr || pui4_size == nullptr || *pui4_size == 0) return kInvArg;
    const size_t len = ps_text != nullptr ? std::strlen(ps_text) : 0;
    // The copy: the text and its NUL rounded to whole words, plus one word.
    const size_t copy = ps_text != nullptr ? ((len + 1u) & ~static_cast<size_t>(3)) + 4u : 4u;
    const size_t size = *pui4_size;
    char *dst;
    if (*ppv_addr == nullptr) {
        if (size <= copy) return kNoRoom;
        dst = static_cast<char *>(std::malloc(copy));
        if (dst == nullptr) return kNoRoom;
        value.heap = dst;
    } else {
        // The copy starts at the area's first 4-byte boundary and must be
        // smaller than what remains of the area after the padding.
        const uintptr_t at = reinterpret_cast<uintptr_t>(*ppv_addr);
        const size_t pad = (4u - at % 4u) % 4u;
        if (size < pad || size - pad <= copy) return kNoRoom;
        dst = static_cast<char *>(*ppv_addr) + pad;
        *ppv_addr = dst + copy;
        *pui4_size = static_cast<uint32_t>(size - pad - copy);
    }
    std::memset(dst, 0, copy);
    if (len != 0) std::memcpy(dst, ps_text, len);
    value.text.store(dst, std::memory_order_release);
    value.set = true;
    return kOk;
}

}  // namespace

namespace tvmw::util {

void sys_info_reset() {
    std::lock_guard<std::mutex> guard(g_set_mutex);
    for (SetOnceText *value : {&g_model_name, &g_serial_number}) {
        value->text.store(nullptr, std::memory_order_release);
        std::free(value->heap);
        value->heap = nullptr;
        value->set = false;
    }
}

}  // namespace tvmw::util

extern "C" {

const char *x_sys_get_build_name(void) { return TVMW_SYS_BUILD_NAME; }
const char *x_sys_get_customer(void) { return TVMW_SYS_CUSTOMER; }
const char *x_sys_get_version(void) { return TVMW_SYS_VERSION; }
const char *x_sys_get_customer_version(void) { return TVMW_SYS_VERSION; }
const char *x_sys_get_model_name(void) { return g_model_name.text.load(std::memory_order_acquire); }
const char *x_sys_get_serial_number(void) { return g_serial_number.text.load(std::memory_order_acquire); }

const char *c_sys_get_build_name(void) { return x_sys_get_build_name(); }
const char *c_sys_get_customer(void) { return x_sys_get_customer(); }
const char *c_sys_get_version(void) { return x_sys_get_version(); }
const char *c_sys_get_customer_version(void) { return x_sys_get_customer_version(); }
const char *c_sys_get_model_name(void) { return x_sys_get_model_name(); }
const char *c_sys_get_serial_number(void) { return x_sys_get_serial_number(); }

int32_t start_set_model_name(const char *ps_name, void **ppv_addr, uint32_t *pui4_size) {
    return set_text(g_model_name, ps_name, ppv_addr, pui4_size);
}

int32_t start_set_serial_number(const char *ps_serial, void **ppv_addr, uint32_t *pui4_size) {
    return set_text(g_serial_number, ps_serial, ppv_addr, pui4_size);
}

int32_t start_reg_cli(void) { return 0; }

}  // extern "C"
