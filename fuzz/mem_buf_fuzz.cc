// Byte streams of the memory-buffer store as storage might return them. The
// first two input bytes say how many of the rest form the id table; the
// remainder is the data area. A stream that is accepted must behave as a
// store: every object reads back, writes and deletes keep it whole, and it
// serialises into a stream that is accepted again with the same objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "x_mem_buf.h"
#include "x_os.h"

namespace {

void check(bool b_ok) {
    if (!b_ok) std::abort();
}

std::vector<uint8_t> object_of(const MEM_BUF_T *pt, uint16_t ui2_id) {
    uint16_t len = 0;
    check(x_mem_buf_get_object_len(pt, ui2_id, &len) == MEM_BUFR_OK);
    std::vector<uint8_t> b(len + 1u);
    uint16_t got = static_cast<uint16_t>(len + 1u);
    check(x_mem_buf_get_object(pt, ui2_id, b.data(), &got) == MEM_BUFR_OK && got == len);
    b.resize(len);
    return b;
}

void exercise(MEM_BUF_T *pt, const uint8_t *data, size_t size) {
    std::vector<std::vector<uint8_t>> objs(pt->ui2_id_tbl_sz + 1u);
    std::vector<bool> used(pt->ui2_id_tbl_sz + 1u, false);
    for (uint16_t id = 1; id <= pt->ui2_id_tbl_sz; ++id) {
        uint16_t len = 0;
        int32_t r = x_mem_buf_get_object_len(pt, id, &len);
        check(r == MEM_BUFR_OK || r == MEM_BUFR_INV_ID);
        if (r != MEM_BUFR_OK) continue;
        used[id] = true;
        objs[id] = object_of(pt, id);
    }
    // Delete every third object and write parts of the input back in.
    for (uint16_t id = 1; id <= pt->ui2_id_tbl_sz; id = static_cast<uint16_t>(id + 3)) {
        check(x_mem_buf_del_object(pt, id) == MEM_BUFR_OK);
        used[id] = false;
    }
    for (size_t off = 0; off < size && off < 4096; off += 97) {
        uint16_t id = 0;
        uint32_t len = static_cast<uint32_t>(size - off < 300 ? size - off : 300);
        if (x_mem_buf_write_object(pt, data + off, len, &id) != MEM_BUFR_OK) break;
        if (id >= used.size()) {
            used.resize(id + 1u, false);
            objs.resize(id + 1u);
        }
        check(!used[id]);
        used[id] = true;
        objs[id].assign(data + off, data + off + len);
    }
    uint32_t len[2];
    const void *ptr[2];
    check(x_mem_buf_serialize(pt, len, ptr) == MEM_BUFR_OK);
    MEM_BUF_T *back = x_mem_buf_create_from_byte_stream(len, ptr);
    check(back != nullptr || pt->ui2_ids_used == 0);
    for (size_t id = 1; id < used.size(); ++id) {
        if (!used[id]) continue;
        check(object_of(pt, static_cast<uint16_t>(id)) == objs[id]);
        if (back != nullptr) check(object_of(back, static_cast<uint16_t>(id)) == objs[id]);
    }
    x_mem_buf_free(back);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    handle_lib_init(0);
    x_rtos_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t rest = size - 2;
    size_t id_bytes = ((static_cast<size_t>(data[0]) << 8) | data[1]) % (rest + 1);
    const uint8_t *ids = data + 2;
    const uint8_t *area = ids + id_bytes;
    uint32_t len[2] = {static_cast<uint32_t>(id_bytes), static_cast<uint32_t>(rest - id_bytes)};
    const void *ptr[2] = {id_bytes != 0 ? ids : nullptr, len[1] != 0 ? area : nullptr};
    MEM_BUF_T *pt = x_mem_buf_create_from_byte_stream(len, ptr);
    if (pt != nullptr) {
        exercise(pt, data, size);
        x_mem_buf_free(pt);
    }
    return 0;
}
