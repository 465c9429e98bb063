// Debug statements: format with the library's engine into 512 bytes, turn
// "\n" into "\n\r", write to standard output in one write under one lock.
#include "dbg/dbg_output.h"

#include <atomic>
#include <mutex>
#include <unistd.h>

#include "x_clib.h"
#include "x_dbg.h"

namespace tvmw::dbg {
namespace {

struct Output {
    std::atomic<bool> b_init{false};
    std::recursive_mutex t_lock;  // a thread may print while it prints
    char ac_fmt[kStmtBufSize];
    char ac_out[kStmtBufSize];
};

Output &output() {
    static Output t_out;
    return t_out;
}

}  // namespace

size_t convert_newlines(const char *ps_text, char *ps_out) {
    constexpr size_t kMax = kStmtBufSize - 1;
    size_t n = 0;
    for (const char *p = ps_text; *p != '\0' && n < kMax; ++p) {
        ps_out[n++] = *p;
        if (*p == '\n') {
            if (n == kMax) break;  // no room for the carriage return
            ps_out[n++] = '\r';
        }
    }
    ps_out[n] = '\0';
    return n;
}

int32_t emit(const char *ps_format, va_list t_ap) {
    Output &o = output();
    std::lock_guard<std::recursive_mutex> guard(o.t_lock);
    x_vsnprintf(o.ac_fmt, sizeof o.ac_fmt, ps_format, t_ap);
    convert_newlines(o.ac_fmt, o.ac_out);
    x_dbg_put_stmt(o.ac_out);
    return DBGR_OK;
}

bool initialised() { return output().b_init.load(std::memory_order_acquire); }
void set_initialised(bool b) { output().b_init.store(b, std::memory_order_release); }

}  // namespace tvmw::dbg

namespace {

int32_t vstmt(const char *ps_format, va_list t_ap) {
    if (!tvmw::dbg::initialised()) return DBGR_NOT_INIT;
    if (ps_format == nullptr) return DBGR_INV_ARG;
    return tvmw::dbg::emit(ps_format, t_ap);
}

}  // namespace

extern "C" int32_t x_dbg_stmt(const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    int32_t r = vstmt(ps_format, ap);
    va_end(ap);
    return r;
}

extern "C" int32_t c_dbg_stmt(const char *ps_format, ...) {
    va_list ap;
    va_start(ap, ps_format);
    int32_t r = vstmt(ps_format, ap);
    va_end(ap);
    return r;
}

extern "C" int32_t x_dbg_put_stmt(const char *ps_text) {
    if (ps_text == nullptr) return DBGR_INV_ARG;
    size_t n = 0;
    while (ps_text[n] != '\0') ++n;
    return static_cast<int32_t>(write(STDOUT_FILENO, ps_text, n));
}
