// Jump-buffer checks: a jump buffer is only used by the thread that filled
// it. The caller keeps a thread handle beside each buffer; these calls fill
// and check it, and stop the set when a jump would cross threads.
#include "os/os_internal.h"
#include "x_dbg.h"
#include "x_handle.h"
#include "x_thread.h"

namespace {

constexpr char kFile[] = "setjmp";

constexpr uint32_t kNullSlot = ABORT_CODE(ABORT_MOD_SETJMP, ABORT_KIND_MEMORY, 0x0000);
constexpr uint32_t kNoSelf = ABORT_CODE(ABORT_MOD_SETJMP, ABORT_KIND_STATE, 0x0003);
constexpr uint32_t kStaleHandle = ABORT_CODE(ABORT_MOD_SETJMP, ABORT_KIND_HANDLE, 0x0001);
constexpr uint32_t kOtherThread = ABORT_CODE(ABORT_MOD_SETJMP, ABORT_KIND_HANDLE, 0x0002);
static_assert(kNullSlot == 0x01010000u && kNoSelf == 0x01020003u && kStaleHandle == 0x01060001u &&
              kOtherThread == 0x01060002u);

HANDLE_T self_or_stop() {
    HANDLE_T h = NULL_HANDLE;
    if (x_thread_self(&h) != OSR_OK) tvmw::os::fatal(kFile, __LINE__, kNoSelf);
    return h;
}

}  // namespace

extern "C" {

int32_t x_val_set_jmp(HANDLE_T *ph_slot, ...) {
    if (ph_slot == nullptr) tvmw::os::fatal(kFile, __LINE__, kNullSlot);
    *ph_slot = self_or_stop();
    return 1;
}

int32_t x_val_long_jmp(HANDLE_T *ph_slot, ...) {
    if (ph_slot == nullptr) tvmw::os::fatal(kFile, __LINE__, kNullSlot);
    const HANDLE_T h_stored = *ph_slot;
    if (!x_handle_valid(h_stored)) tvmw::os::fatal(kFile, __LINE__, kStaleHandle);
    if (self_or_stop() != h_stored) tvmw::os::fatal(kFile, __LINE__, kOtherThread);
    return 1;
}

}  // extern "C"
