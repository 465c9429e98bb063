// Code files as a USB stick might hold them: the header search, the block
// list, the integrity check and the downloads read the input as a file; the
// download from memory takes it as one block. Nothing may crash or spin.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handle_host.h"
#include "x_dlm.h"
#include "x_os.h"

namespace {

// The input as a file read through a table of our own, from memory.
const uint8_t *g_data;
size_t g_size, g_pos;
bool g_open;

int64_t f_open(const char *, int32_t mode) {
    if (mode != 0 || g_open) return -1;
    g_open = true;
    g_pos = 0;
    return 3;
}
int32_t f_close(int64_t) {
    g_open = false;
    return 0;
}
int32_t f_read(int64_t, uint8_t *buf, uint32_t n) {
    size_t k = g_size - g_pos < n ? g_size - g_pos : n;
    std::memcpy(buf, g_data + g_pos, k);
    g_pos += k;
    return static_cast<int32_t>(k);
}
int32_t f_write(int64_t, const uint8_t *, uint32_t) { return -1; }
int32_t f_eof(int64_t) { return g_pos >= g_size ? 1 : 0; }
uint64_t f_size(const char *) { return g_size; }
int32_t f_seek(int64_t, int32_t off) {
    if (off < 0 && static_cast<size_t>(-static_cast<int64_t>(off)) > g_pos) return -1;
    g_pos = static_cast<size_t>(static_cast<int64_t>(g_pos) + off);
    if (g_pos > g_size) g_pos = g_size;
    return 0;
}
const DLM_IO_FCT_TBL_T kIo = {f_open, f_close, f_read, f_write, f_eof, f_size, f_seek};

int32_t sink(int32_t, uint8_t *buf, int32_t *len) {
    volatile uint8_t x = 0;
    for (int32_t i = 0; i < *len; ++i) x = x ^ buf[i];
    (void)x;
    return 0;
}

bool init_once() {
    handle_lib_init(0);
    if (x_rtos_init() != 0 || os_init(nullptr, 1) != 0) std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_ready = init_once();
    (void)s_ready;
    uint8_t t[144] = {};
    std::memcpy(t, "CUST", 4);
    std::memcpy(t + 4, "#DH@FiRm", 8);
    std::memcpy(t + 80, "MODEL-X", 7);
    if (x_dlm_boot_init(t) != 0) return 0;
    (void)x_dlm_reg_append_callback("DATA", 64, sink);    // fixed, cannot fail twice
    (void)x_dlm_reg_append_callback("BIG1", 4096, sink);  // as above
    g_data = data;
    g_size = size;
    (void)x_dlm_integrity_check("f", &kIo);  // any answer is fine: only crashes and hangs count
    // The tag test reads a block whole: its length from the block list (the
    // file's first DATA block is the list's last), and a size that differs.
    uint32_t data_len = UINT32_MAX;
    for (DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list_io("f", &kIo); l != nullptr; l = l->pt_next)
        if (std::memcmp(l->ac_tag, "DATA", 4) == 0) data_len = l->ui4_length;
    (void)x_dlm_download("f", &kIo, 1);
    (void)x_dlm_download("f", &kIo, 0);
    (void)x_dlm_download_by_tag("f", "DATA", &kIo);
    static uint8_t buf[4096];
    (void)x_dlm_tag_test("f", "DATA", &kIo, buf, 64);
    if (data_len <= sizeof buf) (void)x_dlm_tag_test("f", "DATA", &kIo, buf, data_len);
    if (size >= 4)
        (void)x_dlm_download_by_division(static_cast<uint32_t>(size), data, reinterpret_cast<const char *>(data));
    x_dlm_release();
    return 0;
}
