// Free callback of read/write lock handles. The handle goes only when the
// lock destroys itself, by that destroy's own free; a free from anywhere else
// is refused, so a lock in use never loses its handle, and a lock being
// destroyed keeps its value until its own free (which would otherwise free
// the value's next owner).
#include "os/rwl_lib.h"

namespace tvmw::os::rwl {

int32_t rwl_free_cb(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *, uint8_t) {
    if (e_type != HT_RWL) fatal("rwl_handle_cb", __LINE__, code(ABORT_KIND_HANDLE, 0x15));
    {
        CritSection crit;
        const RwlRec *rec = static_cast<const RwlRec *>(pv_obj);
        if (rec == nullptr || rec->ui1_deleting != kDestroying || !freeing_record(rec)) return 0;
        // From here no lookup reaches the record, which is about to be freed.
        handle_set_obj(h_handle, nullptr);
    }
    return 1;
}

}  // namespace tvmw::os::rwl
